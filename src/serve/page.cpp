// The page: drop or pick the campaign's files, press Plan, follow the
// channels, read the report's summary and download the outputs. Everything a
// job sends is put on the page as text, never as markup.
#include "serve/serve.h"

namespace sp::serve {

const std::string& page_html() {
    static const std::string page = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>spotplan</title>
<style>
  body { font-family: system-ui, -apple-system, "Segoe UI", sans-serif; margin: 2rem auto; max-width: 72rem;
         color: #1f2933; padding: 0 1rem; }
  h1 { font-size: 1.6rem; margin-bottom: .2rem; }
  h2 { font-size: 1.15rem; margin-top: 2rem; }
  .sub { color: #52606d; margin-top: 0; }
  #drop { border: 2px dashed #9aa5b1; border-radius: 8px; padding: 1.5rem; text-align: center; background: #f5f7fa; }
  #drop.over { border-color: #2f6fde; background: #e6efff; }
  #picked { margin: .6rem 0; color: #3e4c59; min-height: 1.2em; }
  button { font-size: 1rem; padding: .45rem 1.6rem; border-radius: 6px; border: 0; background: #2f6fde; color: white;
           cursor: pointer; }
  button:disabled { background: #9aa5b1; cursor: default; }
  table { border-collapse: collapse; margin-top: .5rem; width: 100%; }
  th, td { border-bottom: 1px solid #e4e7eb; padding: .35rem .6rem; text-align: left; vertical-align: top; }
  th { background: #f5f7fa; font-weight: 600; }
  td.num { text-align: right; font-variant-numeric: tabular-nums; }
  .Success { color: #006100; font-weight: 600; }
  .Failed { color: #9c0006; font-weight: 600; }
  .planning { color: #2f6fde; }
  .queued { color: #7b8794; }
  .mark { display: inline-block; border-radius: 4px; padding: 0 .4rem; margin: 0 .25rem .2rem 0; font-size: .9em; }
  .mark-within { background: #c6efce; color: #006100; }
  .mark-under { background: #ffeb9c; color: #9c5700; }
  .mark-over { background: #ffc7ce; color: #9c0006; }
  #error { color: #9c0006; white-space: pre-wrap; font-weight: 600; }
  #status-line { margin-top: 1rem; }
  #downloads a { display: inline-block; margin-right: 1.2rem; }
  ul.causes { margin: .2rem 0 .4rem 1rem; padding-left: 1rem; color: #3e4c59; }
  .hidden { display: none; }
</style>
</head>
<body>
<h1>spotplan</h1>
<p class="sub">Plans the TV spots of a campaign. Drop <code>config.json</code>, <code>brief.xlsx</code>,
<code>buying_conditions.xlsx</code> and <code>plan.xlsx</code> (or one zip of them), then press Plan.</p>

<div id="drop">
  <p>Drop the campaign's files here, or pick them:</p>
  <input type="file" id="files" multiple accept=".json,.xlsx,.zip">
  <div id="picked"></div>
  <button id="plan" disabled>Plan</button>
</div>

<div id="status-line">Job: <span id="state">none</span> <span id="queue"></span></div>
<div id="error"></div>

<section id="channels-section" class="hidden">
<h2>Channels</h2>
<table id="channels">
  <thead><tr><th>Channel</th><th>State</th><th>Status</th><th>Objective</th><th>Buying cost</th>
  <th>Selling cost</th><th>Margin</th></tr></thead>
  <tbody></tbody>
</table>
</section>

<section id="report-section" class="hidden">
<h2>Report</h2>
<table id="report">
  <thead><tr><th>Channel</th><th>Airings</th><th>GRP</th><th>Selling cost</th><th>Summary</th><th>Marks</th></tr></thead>
  <tbody></tbody>
</table>
<p class="sub">Green: within the brief's rule; amber: under; red: over.</p>
<div id="report-error"></div>
</section>

<section id="downloads-section" class="hidden">
<h2>Downloads</h2>
<div id="downloads"></div>
</section>

<script>
"use strict";
let picked = [];
let maxUpload = 0;
let timer = null;
const $ = (id) => document.getElementById(id);

fetch("/limits").then((r) => r.json()).then((l) => { maxUpload = l.max_upload_bytes; }).catch(() => {});

function pick(list) {
  picked = Array.from(list);
  $("picked").textContent = picked.map((f) => f.name).join(", ");
  $("plan").disabled = picked.length === 0;
}
$("files").addEventListener("change", (e) => pick(e.target.files));
const drop = $("drop");
drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (e) => { e.preventDefault(); drop.classList.remove("over"); pick(e.dataTransfer.files); });

function cell(tr, text, cls) {
  const td = document.createElement("td");
  td.textContent = text;
  if (cls) td.className = cls;
  tr.appendChild(td);
  return td;
}
function amount(x, decimals) {
  if (x === null || x === undefined) return "";
  return Number(x).toLocaleString("en-US", { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
}
function clear(el) { while (el.firstChild) el.removeChild(el.firstChild); }

function showChannels(job) {
  const body = document.querySelector("#channels tbody");
  clear(body);
  for (const ch of job.channels) {
    const tr = document.createElement("tr");
    tr.dataset.tv = ch.tv;
    cell(tr, ch.tv);
    cell(tr, ch.state, "state " + ch.state);
    cell(tr, ch.status || "", "status");
    cell(tr, amount(ch.objective, 2), "num");
    cell(tr, amount(ch.buy, 2), "num");
    cell(tr, amount(ch.sell, 2), "num");
    cell(tr, amount(ch.margin, 2), "num");
    body.appendChild(tr);
    if (ch.failure) {
      const note = document.createElement("tr");
      const td = cell(note, ch.failure);
      td.colSpan = 7;
      body.appendChild(note);
    }
  }
  $("channels-section").classList.toggle("hidden", job.channels.length === 0);
}

function figureText(f) {
  let band = "";
  if (f.lower !== null && f.upper !== null) band = " (" + amount(f.lower, 2) + " to " + amount(f.upper, 2) + ")";
  else if (f.lower !== null) band = " (at least " + amount(f.lower, 2) + ")";
  else if (f.upper !== null) band = " (at most " + amount(f.upper, 2) + ")";
  return f.name + ": " + amount(f.value, 2) + (f.unit ? " " + f.unit : "") + band;
}

function showReport(job) {
  const body = document.querySelector("#report tbody");
  clear(body);
  const report = job.report || [];
  for (const r of report) {
    const tr = document.createElement("tr");
    tr.dataset.tv = r.tv;
    cell(tr, r.tv);
    cell(tr, r.has_shows ? String(r.airings) : "", "num");
    cell(tr, r.has_shows ? amount(r.grp, 1) : "", "num");
    cell(tr, r.has_shows ? amount(r.sell, 2) : "", "num");
    cell(tr, r.summary || "");
    const marks = cell(tr, "");
    for (const f of r.figures || []) {
      if (!f.mark) continue;
      const span = document.createElement("span");
      span.className = "mark mark-" + f.mark;
      span.dataset.mark = f.mark;
      span.textContent = figureText(f);
      marks.appendChild(span);
    }
    const lines = (r.breaks || []).map((b) => "breaks: " + b).concat(r.diagnosis || []);
    if (lines.length) {
      const ul = document.createElement("ul");
      ul.className = "causes";
      for (const line of lines) {
        const li = document.createElement("li");
        li.textContent = line;
        ul.appendChild(li);
      }
      marks.appendChild(ul);
    }
    body.appendChild(tr);
  }
  $("report-error").textContent = job.report_error || "";
  $("report-section").classList.toggle("hidden", report.length === 0 && !job.report_error);
}

function showDownloads(job) {
  const box = $("downloads");
  clear(box);
  for (const name of job.files || []) {
    const a = document.createElement("a");
    a.href = "/jobs/" + job.id + "/files/" + encodeURIComponent(name);
    a.download = name;
    a.dataset.file = name;
    a.textContent = name;
    box.appendChild(a);
  }
  $("downloads-section").classList.toggle("hidden", !(job.files && job.files.length));
}

function show(job) {
  $("state").textContent = job.state;
  $("queue").textContent = job.queue_position ? "(place " + job.queue_position + " in the queue)" : "";
  $("error").textContent = job.error || "";
  showChannels(job);
  showReport(job);
  showDownloads(job);
}

async function follow(id) {
  try {
    const r = await fetch("/jobs/" + id);
    const job = await r.json();
    if (!r.ok) {
      $("state").textContent = "none";
      $("error").textContent = job.error || "The job could not be read.";
      return;
    }
    show(job);
    if (job.state === "queued" || job.state === "running") timer = setTimeout(() => follow(id), 500);
    else $("plan").disabled = picked.length === 0;
  } catch (e) {
    timer = setTimeout(() => follow(id), 2000);
  }
}

$("plan").addEventListener("click", async () => {
  if (timer) clearTimeout(timer);
  $("error").textContent = "";
  const total = picked.reduce((n, f) => n + f.size, 0);
  if (maxUpload && total > maxUpload) {
    $("error").textContent = "The upload is larger than the limit of " + Math.floor(maxUpload / 1048576) + " MB.";
    return;
  }
  const form = new FormData();
  for (const f of picked) form.append("files", f, f.name);
  $("plan").disabled = true;
  $("state").textContent = "uploading";
  try {
    const r = await fetch("/jobs", { method: "POST", body: form });
    const answer = await r.json();
    if (!r.ok) {
      $("state").textContent = "none";
      $("error").textContent = answer.error;
      $("plan").disabled = false;
      return;
    }
    location.hash = "job=" + answer.id;
    follow(answer.id);
  } catch (e) {
    $("state").textContent = "none";
    $("error").textContent = "The files could not be sent: " + e.message;
    $("plan").disabled = false;
  }
});

const m = /^#job=([0-9a-f]{32})$/.exec(location.hash);
if (m) follow(m[1]);
</script>
</body>
</html>
)PAGE";
    return page;
}

}  // namespace sp::serve

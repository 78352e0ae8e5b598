// Opening a package (its workbook part, sheets, styles and shared strings)
// and saving it with only the changed parts written again.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "workbook/book_impl.h"

namespace wb {

using namespace detail;

namespace {

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kSstContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
constexpr const char* kRelSst = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

struct Rel {
    std::string id, type, target;  // target resolved to a part name
    bool external = false;
};

std::vector<Rel> read_rels(const Package& pkg, const std::string& rels, const std::string& source_folder,
                           bool required) {
    std::vector<Rel> out;
    auto bytes = pkg.read(rels);
    if (!bytes) {
        if (required) throw Error(pkg.label() + ": not an xlsx package (" + rels + " is missing)");
        return out;
    }
    pugi::xml_document doc = parse_xml(pkg.label(), rels, *bytes, false);
    for (pugi::xml_node r : doc.document_element().children()) {
        if (r.type() != pugi::node_element || local_name(r) != "Relationship") continue;
        Rel rel;
        rel.id = r.attribute("Id").value();
        rel.type = r.attribute("Type").value();
        rel.external = std::string_view(r.attribute("TargetMode").value()) == "External";
        rel.target = rel.external ? r.attribute("Target").value()
                                  : resolve_target(source_folder, r.attribute("Target").value());
        out.push_back(std::move(rel));
    }
    return out;
}

std::string read_file_bytes(const std::string& path) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st)) throw Error(path + ": file not found");
    if (std::filesystem::is_directory(st)) throw Error(path + ": is a folder, not an xlsx file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(path + ": cannot be read");
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw Error(path + ": cannot be read");
    return ss.str();
}

// Loads a part with everything kept, for writing back.
pugi::xml_document load_kept(const Package& pkg, const std::string& part) {
    auto bytes = pkg.read(part);
    if (!bytes) throw Error(pkg.label() + ": " + part + " is missing");
    return parse_xml(pkg.label(), part, *bytes, true);
}

pugi::xml_node add_child(pugi::xml_node parent, std::string_view local) {
    return parent.append_child(child_name(parent, local).c_str());
}

}  // namespace

const std::vector<std::string>& Workbook::Impl::shared_strings() {
    if (sst_loaded) return sst;
    sst_loaded = true;
    if (sst_part.empty()) return sst;
    auto bytes = pkg->read(sst_part);
    if (!bytes) throw Error(path + ": " + sst_part + " is missing");
    // Kept whole: a text of white space only is a text.
    index_shared_strings(parse_xml(path, sst_part, *bytes, true));
    return sst;
}

void Workbook::Impl::index_shared_strings(pugi::xml_document doc) {
    int index = static_cast<int>(sst.size());
    for (pugi::xml_node si : doc.document_element().children()) {
        if (si.type() != pugi::node_element || local_name(si) != "si") continue;
        sst.push_back(string_item_text(si));
        if (mode == Mode::Formulas) {
            pugi::xml_node first = si.first_child();
            if (first && !first.next_sibling() && local_name(first) == "t") sst_plain.emplace(sst.back(), index);
        }
        ++index;
    }
    if (mode == Mode::Formulas) sst_doc = std::move(doc);
}

namespace {

struct SstCandidate {
    std::string part;    // empty when there is none
    bool typed = false;  // [Content_Types].xml gives it the shared-strings type
};

// A shared-strings part that stands in the package without a relationship
// from the workbook: one of the shared-strings content type, else one of
// the usual name.
SstCandidate unlinked_sst(const Package& pkg) {
    if (auto types = pkg.read("[Content_Types].xml")) {
        pugi::xml_document doc;
        if (doc.load_buffer(types->data(), types->size(), pugi::parse_default, pugi::encoding_auto))
            for (pugi::xml_node o : doc.document_element().children()) {
                if (local_name(o) != "Override" || std::string_view(o.attribute("ContentType").value()) != kSstContentType)
                    continue;
                const std::string part = resolve_target("", o.attribute("PartName").value());
                if (pkg.find(part)) return {part, true};
            }
    }
    if (pkg.find("xl/sharedStrings.xml")) return {"xl/sharedStrings.xml", false};
    return {};
}

// The part as a shared-strings table, or an empty document when it is not one.
pugi::xml_document table_of(const Package& pkg, const std::string& part) {
    pugi::xml_document doc;
    try {
        doc = load_kept(pkg, part);
    } catch (const Error&) {
        return pugi::xml_document();
    }
    if (local_name(doc.document_element()) != "sst") return pugi::xml_document();
    return doc;
}

}  // namespace

// The workbook links no table of shared strings and a string is written.
// An unlinked table of the shared-strings type is taken over, linked and
// appended to, so that readers that find the table by its relationship and
// those that find it by its content type read the same strings; one that
// cannot be read as a table is written anew in its place. Without one, a new
// part is made.
void Workbook::Impl::start_shared_strings() {
    sst_link = true;
    const SstCandidate found = unlinked_sst(*pkg);
    if (!found.part.empty()) {
        pugi::xml_document doc = table_of(*pkg, found.part);
        if (doc.document_element() || found.typed) {
            sst_part = found.part;
            sst_override = !found.typed;
            if (doc.document_element()) {
                index_shared_strings(std::move(doc));
                return;
            }
        }
    }
    if (sst_part.empty()) {
        sst_override = true;
        std::string name = "xl/sharedStrings.xml";
        for (int n = 2; pkg->find(name); ++n) name = "xl/sharedStrings" + std::to_string(n) + ".xml";
        sst_part = name;
    }
    pugi::xml_node decl = sst_doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    decl.append_attribute("standalone").set_value("yes");
    pugi::xml_node root = sst_doc.append_child("sst");
    root.append_attribute("xmlns").set_value(kMainNs);
    root.append_attribute("count").set_value("0");
    root.append_attribute("uniqueCount").set_value("0");
}

int Workbook::Impl::add_shared_string(const std::string& text) {
    shared_strings();
    if (!sst_doc.document_element()) start_shared_strings();
    if (auto it = sst_plain.find(text); it != sst_plain.end()) return it->second;
    pugi::xml_node root = sst_doc.document_element();
    pugi::xml_node si = add_child(root, "si");
    pugi::xml_node t = add_child(si, "t");
    if (needs_preserve_space(text)) t.append_attribute("xml:space").set_value("preserve");
    t.text().set(encode_escapes(text).c_str());
    const int index = static_cast<int>(sst.size());
    sst.push_back(text);
    sst_plain.emplace(text, index);
    sst_changed = true;
    return index;
}

namespace {

// The bytes of the file, once they look like a zip package.
std::string package_bytes(const std::string& path) {
    std::string bytes = read_file_bytes(path);
    if (bytes.empty()) throw Error(path + ": the file is empty, not an xlsx package");
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 4 && byte(0) == 0xD0 && byte(1) == 0xCF && byte(2) == 0x11 && byte(3) == 0xE0)
        throw Error(path + ": is encrypted or not an xlsx package (an OLE compound file: a password-protected "
                           "workbook or an old .xls file); save it as an .xlsx workbook without a password");
    if (bytes.size() < 4 || bytes[0] != 'P' || bytes[1] != 'K')
        throw Error(path + ": not an xlsx package (not a zip archive)");
    return bytes;
}

// The parts the workbook's relationships name.
struct BookRels {
    std::vector<Rel> rels;
    std::string styles, theme;
};

BookRels read_book_rels(Workbook::Impl& b) {
    BookRels out;
    b.wb_rels_part = rels_part(b.wb_part);
    out.rels = read_rels(*b.pkg, b.wb_rels_part, part_folder(b.wb_part), true);
    for (const Rel& r : out.rels) {
        if (r.external) continue;
        if (ends_with(r.type, "/sharedStrings")) b.sst_part = r.target;
        else if (ends_with(r.type, "/styles")) out.styles = r.target;
        else if (ends_with(r.type, "/theme")) out.theme = r.target;
        else if (ends_with(r.type, "/calcChain")) b.calc_chain_part = r.target;
        else if (ends_with(r.type, "/worksheet")) b.worksheet_rel_type = r.type;
    }
    if (!b.sst_part.empty() && !b.pkg->find(b.sst_part))
        throw Error(b.path + ": the shared strings part " + b.sst_part + " is missing");
    return out;
}

// The sheets in workbook order. A sheet whose relationship id is empty is
// listed all the same and refused only when it is read, so that a run that
// does not need it passes it over, as spreadsheet programs do.
void list_sheets(Workbook::Impl& b, const pugi::xml_node& wroot, const std::vector<Rel>& rels) {
    for (pugi::xml_node s : child(wroot, "sheets").children()) {
        if (s.type() != pugi::node_element || local_name(s) != "sheet") continue;
        const std::string name = s.attribute("name").value();
        const std::string id = attr_local(s, "id").value();
        const std::string no_part = b.path + ": sheet '" + name + "' has no part (relationship \"" + id + "\" is missing)";
        b.names.push_back(name);
        if (id.empty()) {
            b.parts.emplace_back();
            b.sheet_errors.push_back(no_part);
            continue;
        }
        auto it = std::find_if(rels.begin(), rels.end(), [&](const Rel& r) { return r.id == id; });
        if (it == rels.end() || it->external) throw Error(no_part);
        if (!b.pkg->find(it->target))
            throw Error(b.path + ": the part " + it->target + " of sheet '" + name + "' is missing");
        b.parts.push_back(it->target);
        b.sheet_errors.emplace_back();
    }
    if (b.names.empty()) throw Error(b.path + ": " + b.wb_part + " lists no sheets");
    b.sheets.resize(b.names.size());
    if (pugi::xml_attribute tab = child(child(wroot, "bookViews"), "workbookView").attribute("activeTab")) {
        const int t = tab.as_int(-1);
        if (t < 0 || static_cast<std::size_t>(t) >= b.names.size())
            throw Error(b.path + ": the active sheet number " + std::string(tab.value()) + " names no sheet");
        b.active = static_cast<std::size_t>(t);
    }
}

void read_styles(Workbook::Impl& b, const BookRels& rels) {
    std::string styles_xml, theme_xml;
    if (!rels.styles.empty()) {
        auto sb = b.pkg->read(rels.styles);
        if (!sb) throw Error(b.path + ": the styles part " + rels.styles + " is missing");
        styles_xml = std::move(*sb);
    }
    if (!rels.theme.empty()) {
        if (auto tb = b.pkg->read(rels.theme)) theme_xml = std::move(*tb);
    }
    b.styles = parse_styles(b.path, styles_xml, theme_xml);
}

}  // namespace

std::unique_ptr<Workbook> Workbook::open(const std::string& path, Mode mode, const OpenOptions& options) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->mode = mode;
    impl->row_limit = options.row_limit > 0 ? options.row_limit : 0;
    impl->pkg = std::make_unique<Package>(path, package_bytes(path));
    const Package& pkg = *impl->pkg;

    if (!pkg.find("[Content_Types].xml"))
        throw Error(path + ": not an xlsx package ([Content_Types].xml is missing)");
    for (const Rel& r : read_rels(pkg, "_rels/.rels", "", true))
        if (!r.external && ends_with(r.type, "/officeDocument")) {
            impl->wb_part = r.target;
            break;
        }
    if (impl->wb_part.empty()) throw Error(path + ": not an xlsx package (_rels/.rels names no workbook part)");
    auto wb_bytes = pkg.read(impl->wb_part);
    if (!wb_bytes) throw Error(path + ": the workbook part " + impl->wb_part + " is missing");
    pugi::xml_document wdoc = parse_xml(path, impl->wb_part, *wb_bytes, mode == Mode::Formulas);
    const pugi::xml_node wroot = wdoc.document_element();
    if (local_name(wroot) != "workbook")
        throw Error(path + ": " + impl->wb_part + " is not a workbook part (its root is <" + wroot.name() + ">)");

    const BookRels rels = read_book_rels(*impl);
    const std::string_view d1904 = child(wroot, "workbookPr").attribute("date1904").value();
    impl->date1904 = d1904 == "1" || d1904 == "true";
    list_sheets(*impl, wroot, rels.rels);
    read_styles(*impl, rels);
    if (mode == Mode::Formulas) impl->wb_doc = std::move(wdoc);
    return std::unique_ptr<Workbook>(new Workbook(std::move(impl)));
}

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::~Workbook() = default;

const std::string& Workbook::path() const { return impl_->path; }
const std::vector<std::string>& Workbook::sheet_names() const { return impl_->names; }

Sheet& Workbook::sheet(std::size_t index) {
    if (index >= impl_->names.size())
        throw Error(impl_->path + ": there is no sheet number " + std::to_string(index + 1));
    if (!impl_->sheet_errors[index].empty()) throw Error(impl_->sheet_errors[index]);
    auto& slot = impl_->sheets[index];
    if (!slot) {
        auto si = std::make_unique<Sheet::Impl>();
        si->book = impl_.get();
        si->name = impl_->names[index];
        si->part = impl_->parts[index];
        auto bytes = impl_->pkg->read(si->part);
        if (!bytes) throw Error(impl_->path + ": the part " + si->part + " is missing");
        si->load(std::move(*bytes));
        slot.reset(new Sheet(std::move(si)));
    }
    return *slot;
}

Sheet* Workbook::find_sheet(std::string_view name) {
    for (std::size_t i = 0; i < impl_->names.size(); ++i)
        if (impl_->names[i] == name) return &sheet(i);
    return nullptr;
}

Sheet& Workbook::active_sheet() { return sheet(impl_->active); }

namespace {

// Inserts <calcPr> where the schema puts it: after definedNames and the
// elements before it.
pugi::xml_node ensure_calc_pr(pugi::xml_node root) {
    if (pugi::xml_node c = child(root, "calcPr")) return c;
    static const char* before[] = {"fileVersion", "fileSharing", "workbookPr",  "workbookProtection", "bookViews",
                                   "sheets",      "functionGroups", "externalReferences", "definedNames"};
    pugi::xml_node last;
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        if (std::find(std::begin(before), std::end(before), local_name(n)) != std::end(before)) last = n;
    }
    const std::string name = child_name(root, "calcPr");
    return last ? root.insert_child_after(name.c_str(), last) : root.prepend_child(name.c_str());
}

void set_attr(pugi::xml_node n, const char* name, const std::string& value) {
    pugi::xml_attribute a = n.attribute(name);
    if (!a) a = n.append_attribute(name);
    a.set_value(value.c_str());
}

std::string part_name_for_ct(const std::string& part) { return "/" + part; }

// What a save writes besides the copied entries.
struct Changes {
    std::map<std::string, std::string> replaced;
    std::vector<std::string> removed;
    std::vector<std::pair<std::string, std::string>> added;
};

void remove_calc_chain(const Workbook::Impl& b, pugi::xml_node rels, pugi::xml_node types) {
    for (pugi::xml_node r = rels.first_child(); r;) {
        pugi::xml_node next = r.next_sibling();
        if (r.type() == pugi::node_element && ends_with(r.attribute("Type").value(), "/calcChain"))
            rels.remove_child(r);
        r = next;
    }
    for (pugi::xml_node o = types.first_child(); o;) {
        pugi::xml_node next = o.next_sibling();
        if (o.type() == pugi::node_element && local_name(o) == "Override" &&
            o.attribute("PartName").value() == part_name_for_ct(b.calc_chain_part))
            types.remove_child(o);
        o = next;
    }
}

void link_shared_strings(const Workbook::Impl& b, pugi::xml_node rels, pugi::xml_node types) {
    int max_id = 0;
    for (pugi::xml_node r : rels.children()) {
        const std::string id = r.attribute("Id").value();
        if (id.rfind("rId", 0) == 0) max_id = std::max(max_id, std::atoi(id.c_str() + 3));
    }
    std::string type = kRelSst;
    if (ends_with(b.worksheet_rel_type, "/worksheet"))
        type = b.worksheet_rel_type.substr(0, b.worksheet_rel_type.size() - 9) + "sharedStrings";
    pugi::xml_node r = add_child(rels, "Relationship");
    r.append_attribute("Id").set_value(("rId" + std::to_string(max_id + 1)).c_str());
    r.append_attribute("Type").set_value(type.c_str());
    const std::string folder = part_folder(b.wb_part);
    const std::string target =
        b.sst_part.rfind(folder, 0) == 0 ? b.sst_part.substr(folder.size()) : "/" + b.sst_part;
    r.append_attribute("Target").set_value(target.c_str());
    if (!b.sst_override) return;
    pugi::xml_node o = add_child(types, "Override");
    o.append_attribute("PartName").set_value(part_name_for_ct(b.sst_part).c_str());
    o.append_attribute("ContentType").set_value(kSstContentType);
}

std::string shared_strings_xml(Workbook::Impl& b) {
    pugi::xml_node root = b.sst_doc.document_element();
    long count = root.attribute("count").as_llong(0) + b.sst_count_delta;
    long unique = 0;
    for (pugi::xml_node n : root.children())
        if (n.type() == pugi::node_element && local_name(n) == "si") ++unique;
    set_attr(root, "count", std::to_string(std::max(count, unique)));
    set_attr(root, "uniqueCount", std::to_string(unique));
    return save_xml(b.sst_doc);
}

void save_book_parts(Workbook::Impl& b, Changes& ch) {
    pugi::xml_node calc = ensure_calc_pr(b.wb_doc.document_element());
    set_attr(calc, "fullCalcOnLoad", "1");
    ch.replaced[b.wb_part] = save_xml(b.wb_doc);

    const bool drop_chain = b.formula_removed && !b.calc_chain_part.empty() && b.pkg->find(b.calc_chain_part);
    const bool link_sst = b.sst_link && b.sst_changed;
    if (b.sst_changed) {
        std::string xml = shared_strings_xml(b);
        if (b.pkg->find(b.sst_part)) ch.replaced[b.sst_part] = std::move(xml);
        else ch.added.emplace_back(b.sst_part, std::move(xml));
    }
    if (!drop_chain && !link_sst) return;
    pugi::xml_document rels = load_kept(*b.pkg, b.wb_rels_part);
    pugi::xml_document types = load_kept(*b.pkg, "[Content_Types].xml");
    if (drop_chain) {
        ch.removed.push_back(b.calc_chain_part);
        remove_calc_chain(b, rels.document_element(), types.document_element());
    }
    if (link_sst) link_shared_strings(b, rels.document_element(), types.document_element());
    ch.replaced[b.wb_rels_part] = save_xml(rels);
    ch.replaced["[Content_Types].xml"] = save_xml(types);
}

}  // namespace

void Workbook::save(const std::string& path) {
    Impl& b = *impl_;
    Changes ch;
    for (std::size_t i = 0; i < b.sheets.size(); ++i)
        if (b.sheets[i] && b.sheets[i]->impl_->changed) ch.replaced[b.parts[i]] = b.sheets[i]->impl_->serialize();
    if (b.any_write) save_book_parts(b, ch);
    write_atomically(path, b.pkg->rebuild(ch.replaced, ch.removed, ch.added));
}

}  // namespace wb

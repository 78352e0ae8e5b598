// XML helpers: parsing with a clear place on failure, saving a part back as
// it was, names without prefixes, spreadsheet text escapes and
// relationship targets.
#include <algorithm>
#include <cstdio>

#include "workbook/internal.h"

namespace wb::detail {

namespace {
unsigned parse_flags(bool keep) {
    return keep ? (pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata | pugi::parse_declaration |
                   pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype)
                : (pugi::parse_cdata | pugi::parse_escapes);
}
}  // namespace

bool parse_xml_inplace(pugi::xml_document& doc, std::string& bytes, bool keep, pugi::xml_encoding encoding) {
    const pugi::xml_parse_result r = doc.load_buffer_inplace(bytes.data(), bytes.size(), parse_flags(keep), encoding);
    return r && doc.document_element();
}

pugi::xml_document parse_xml(const std::string& label, const std::string& part, const std::string& bytes,
                             bool keep) {
    pugi::xml_document doc;
    const pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), parse_flags(keep), pugi::encoding_auto);
    if (!r) {
        const auto off = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, r.offset));
        std::size_t line = 1, col = 1;
        for (std::size_t i = 0; i < off && i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        throw Error(label + ": " + part + " is not well-formed XML (line " + std::to_string(line) + ", column " +
                    std::to_string(col) + ": " + r.description() + ")");
    }
    if (!doc.document_element())
        throw Error(label + ": " + part + " is not well-formed XML (no root element)");
    return doc;
}

namespace {
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};
}  // namespace

std::string save_xml(const pugi::xml_document& doc) {
    StringWriter w;
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(w.out);
}

std::string_view local_name(const pugi::xml_node& n) {
    std::string_view s = n.name();
    const auto p = s.find(':');
    return p == std::string_view::npos ? s : s.substr(p + 1);
}

std::string_view prefix_of(const pugi::xml_node& n) {
    std::string_view s = n.name();
    const auto p = s.find(':');
    return p == std::string_view::npos ? std::string_view() : s.substr(0, p + 1);
}

pugi::xml_node child(const pugi::xml_node& n, std::string_view local) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c) == local) return c;
    return {};
}

std::string child_name(const pugi::xml_node& parent, std::string_view local) {
    return std::string(prefix_of(parent)).append(local);
}

std::string_view namespace_of(const pugi::xml_node& n, std::string_view prefix) {
    std::string attr = "xmlns";
    if (!prefix.empty()) attr.append(":").append(prefix.substr(0, prefix.size() - 1));
    for (pugi::xml_node a = n; a && a.type() == pugi::node_element; a = a.parent())
        if (pugi::xml_attribute x = a.attribute(attr.c_str())) return x.value();
    return {};
}

namespace {

constexpr std::string_view kCompatNs = "http://schemas.openxmlformats.org/markup-compatibility/2006";

bool understood(std::string_view ns) {
    static constexpr std::string_view known[] = {
        "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
        "http://purl.oclc.org/ooxml/spreadsheetml/main",
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
        "http://purl.oclc.org/ooxml/officeDocument/relationships",
        kCompatNs,
    };
    return std::find(std::begin(known), std::end(known), ns) != std::end(known);
}

bool in_compat_ns(const pugi::xml_node& n, std::string_view local) {
    return local_name(n) == local && namespace_of(n, prefix_of(n)) == kCompatNs;
}

// True when every prefix the Requires attribute of a choice names is bound
// to a namespace understood here.
bool choice_understood(const pugi::xml_node& choice) {
    const std::string_view req = choice.attribute("Requires").value();
    std::size_t i = 0;
    bool any = false;
    while (i < req.size()) {
        const std::size_t end = std::min(req.find_first_of(" \t\r\n", i), req.size());
        if (end > i) {
            const std::string prefix = std::string(req.substr(i, end - i)) + ":";
            if (!understood(namespace_of(choice, prefix))) return false;
            any = true;
        }
        i = end + 1;
    }
    return any;
}

void collect_elements(const pugi::xml_node& n, std::vector<pugi::xml_node>& out) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (!in_compat_ns(c, "AlternateContent")) {
            out.push_back(c);
            continue;
        }
        pugi::xml_node taken;
        for (pugi::xml_node b = c.first_child(); b && !taken; b = b.next_sibling())
            if (b.type() == pugi::node_element && in_compat_ns(b, "Choice") && choice_understood(b)) taken = b;
        for (pugi::xml_node b = c.first_child(); b && !taken; b = b.next_sibling())
            if (b.type() == pugi::node_element && in_compat_ns(b, "Fallback")) taken = b;
        if (taken) collect_elements(taken, out);
    }
}

}  // namespace

std::vector<pugi::xml_node> elements(const pugi::xml_node& n) {
    std::vector<pugi::xml_node> out;
    collect_elements(n, out);
    return out;
}

pugi::xml_attribute attr_local(const pugi::xml_node& n, std::string_view local) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        std::string_view s = a.name();
        const auto p = s.find(':');
        if ((p == std::string_view::npos ? s : s.substr(p + 1)) == local) return a;
    }
    return {};
}

namespace {
int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool escape_at(std::string_view s, std::size_t i, unsigned& code) {
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return false;
    code = 0;
    for (std::size_t k = 2; k < 6; ++k) {
        const int h = hexval(s[i + k]);
        if (h < 0) return false;
        code = code * 16 + static_cast<unsigned>(h);
    }
    return true;
}

void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
}  // namespace

std::string decode_escapes(std::string_view s) {
    if (s.find("_x") == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned code = 0;
        if (escape_at(s, i, code)) {
            append_utf8(out, code);
            i += 7;
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::string encode_escapes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        unsigned code = 0;
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || escape_at(s, i, code)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "_x%04X_", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool needs_preserve_space(std::string_view s) {
    if (s.empty()) return false;
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return ws(s.front()) || ws(s.back());
}

std::string string_item_text(const pugi::xml_node& si) {
    std::string out;
    for (pugi::xml_node c = si.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const auto ln = local_name(c);
        if (ln == "t") {
            out += c.text().get();
        } else if (ln == "r") {
            if (pugi::xml_node t = child(c, "t")) out += t.text().get();
        }
    }
    return decode_escapes(out);
}

std::string part_folder(std::string_view part) {
    const auto p = part.rfind('/');
    return p == std::string_view::npos ? std::string() : std::string(part.substr(0, p + 1));
}

std::string resolve_target(std::string_view folder, std::string_view target) {
    std::string full = !target.empty() && target[0] == '/' ? std::string(target.substr(1))
                                                           : std::string(folder) + std::string(target);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= full.size()) {
        auto end = full.find('/', start);
        if (end == std::string::npos) end = full.size();
        const std::string seg = full.substr(start, end - start);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    return out;
}

std::string rels_part(std::string_view part) {
    const std::string folder = part_folder(part);
    return folder + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

}  // namespace wb::detail

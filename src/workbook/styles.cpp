// Cell styles: number formats (which of them show dates), fills and the
// colours they display (rgb, palette, theme with tint).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "workbook/internal.h"

namespace wb::detail {

const std::vector<std::string>& default_palette() {
    static const std::vector<std::string> p = {
        "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",  // 0-7
        "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",  // 8-15
        "800000", "008000", "000080", "808000", "800080", "008080", "C0C0C0", "808080",  // 16-23
        "9999FF", "993366", "FFFFCC", "CCFFFF", "660066", "FF8080", "0066CC", "CCCCFF",  // 24-31
        "000080", "FF00FF", "FFFF00", "00FFFF", "800080", "800000", "008080", "0000FF",  // 32-39
        "00CCFF", "CCFFFF", "CCFFCC", "FFFF99", "99CCFF", "FF99CC", "CC99FF", "FFCC99",  // 40-47
        "3366FF", "33CCCC", "99CC00", "FFCC00", "FF9900", "FF6600", "666699", "969696",  // 48-55
        "003366", "339966", "003300", "333300", "993300", "993366", "333399", "333333",  // 56-63
    };
    return p;
}

bool is_date_format(int id, const std::string& code) {
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) return true;
    if (code.empty()) return false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const auto end = code.find('"', i + 1);
            if (end == std::string::npos) return false;
            i = end;
        } else if (c == '[') {
            const auto end = code.find(']', i + 1);
            if (end == std::string::npos) return false;
            i = end;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;  // an escaped, padding or fill character
        } else {
            const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') return true;
        }
    }
    return false;
}

namespace {

// A whole-number attribute; `def` when absent, -1 when not a number.
int int_attr(const pugi::xml_node& n, const char* name, int def) {
    pugi::xml_attribute a = n.attribute(name);
    if (!a) return def;
    const char* s = a.value();
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || v < 0 || v > 100000000) return -1;
    return static_cast<int>(v);
}

ColorSpec read_color(const pugi::xml_node& n) {
    ColorSpec c;
    if (!n) return c;
    if (pugi::xml_attribute a = n.attribute("tint")) c.tint = a.as_double();
    if (n.attribute("auto").as_bool()) {
        c.kind = ColorSpec::Auto;
    } else if (pugi::xml_attribute a = n.attribute("rgb")) {
        c.kind = ColorSpec::Rgb;
        c.rgb = a.value();
    } else if (pugi::xml_attribute t = n.attribute("theme")) {
        c.kind = ColorSpec::Theme;
        c.index = t.as_int(-1);
    } else if (pugi::xml_attribute x = n.attribute("indexed")) {
        c.kind = ColorSpec::Indexed;
        c.index = x.as_int(-1);
    } else {
        c.kind = ColorSpec::Auto;
    }
    return c;
}

std::vector<std::string> read_theme(const std::string& label, const std::string& theme_xml) {
    std::vector<std::string> out;
    if (theme_xml.empty()) return out;
    pugi::xml_document doc = parse_xml(label, "xl/theme/theme1.xml", theme_xml, false);
    pugi::xml_node scheme = child(child(doc.document_element(), "themeElements"), "clrScheme");
    std::map<std::string, std::string> by_name;
    for (pugi::xml_node c = scheme.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        std::string v;
        if (pugi::xml_node s = child(c, "srgbClr")) v = s.attribute("val").value();
        else if (pugi::xml_node y = child(c, "sysClr")) v = y.attribute("lastClr").value();
        by_name[std::string(local_name(c))] = v;
    }
    for (const char* n : {"lt1", "dk1", "lt2", "dk2", "accent1", "accent2", "accent3", "accent4", "accent5",
                          "accent6", "hlink", "folHlink"})
        out.push_back(by_name[n]);
    return out;
}

}  // namespace

Styles parse_styles(const std::string& label, const std::string& styles_xml, const std::string& theme_xml) {
    Styles st;
    st.theme = read_theme(label, theme_xml);
    if (styles_xml.empty()) {
        st.xfs.push_back({});
        st.fills.push_back({});
        st.is_date.push_back(0);
        return st;
    }
    pugi::xml_document doc = parse_xml(label, "xl/styles.xml", styles_xml, false);
    pugi::xml_node root = doc.document_element();
    for (pugi::xml_node f : elements(child(root, "numFmts"))) {
        if (local_name(f) != "numFmt") continue;
        st.num_fmts[f.attribute("numFmtId").as_int(-1)] = f.attribute("formatCode").value();
    }
    for (pugi::xml_node f : elements(child(root, "fills"))) {
        if (local_name(f) != "fill") continue;
        Fill fill;
        if (pugi::xml_node p = child(f, "patternFill")) {
            fill.pattern = p.attribute("patternType").value();
            fill.fg = read_color(child(p, "fgColor"));
        } else if (child(f, "gradientFill")) {
            fill.pattern = "gradient";
            fill.fg.kind = ColorSpec::Auto;
        }
        st.fills.push_back(std::move(fill));
    }
    for (pugi::xml_node x : elements(child(root, "cellXfs"))) {
        if (local_name(x) != "xf") continue;
        Xf xf;
        xf.num_fmt = int_attr(x, "numFmtId", 0);
        xf.fill = int_attr(x, "fillId", 0);
        if (xf.num_fmt < 0 || xf.fill < 0)
            throw Error(label + ": xl/styles.xml: cell format " + std::to_string(st.xfs.size()) +
                        " has a bad numFmtId or fillId");
        st.xfs.push_back(xf);
    }
    if (st.xfs.empty()) st.xfs.push_back({});
    for (pugi::xml_node c : elements(child(child(root, "colors"), "indexedColors"))) {
        if (local_name(c) != "rgbColor") continue;
        std::string v = c.attribute("rgb").value();
        if (v.size() == 8) v = v.substr(2);
        st.indexed.push_back(v);
    }
    for (const Xf& xf : st.xfs) {
        auto it = st.num_fmts.find(xf.num_fmt);
        st.is_date.push_back(is_date_format(xf.num_fmt, it == st.num_fmts.end() ? std::string() : it->second));
    }
    return st;
}

namespace {

constexpr double kHlsMax = 255.0;

struct Hls {
    double h, l, s;
};

Hls to_hls(int r8, int g8, int b8) {
    const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double l = (mx + mn) / 2;
    if (mx == mn) return {0, l * kHlsMax, 0};
    const double d = mx - mn;
    const double s = l < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
    const double rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
    double h = r == mx ? bc - gc : g == mx ? 2.0 + rc - bc : 4.0 + gc - rc;
    h = std::fmod(h / 6.0 + 1.0, 1.0);
    return {h * kHlsMax, l * kHlsMax, s * kHlsMax};
}

double hue_part(double m1, double m2, double h) {
    h = std::fmod(h + 1.0, 1.0);
    if (h < 1.0 / 6) return m1 + (m2 - m1) * h * 6.0;
    if (h < 0.5) return m2;
    if (h < 2.0 / 3) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6.0;
    return m1;
}

void from_hls(const Hls& x, int& r, int& g, int& b) {
    const double h = x.h / kHlsMax, l = x.l / kHlsMax, s = x.s / kHlsMax;
    double rf, gf, bf;
    if (s == 0) {
        rf = gf = bf = l;
    } else {
        const double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
        const double m1 = 2.0 * l - m2;
        rf = hue_part(m1, m2, h + 1.0 / 3);
        gf = hue_part(m1, m2, h);
        bf = hue_part(m1, m2, h - 1.0 / 3);
    }
    auto to8 = [](double v) { return static_cast<int>(std::clamp(std::lround(v * 255.0), 0L, 255L)); };
    r = to8(rf);
    g = to8(gf);
    b = to8(bf);
}

bool hex6(const std::string& s, int& r, int& g, int& b) {
    if (s.size() != 6) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    const long v = std::strtol(s.c_str(), nullptr, 16);
    r = static_cast<int>((v >> 16) & 0xFF);
    g = static_cast<int>((v >> 8) & 0xFF);
    b = static_cast<int>(v & 0xFF);
    return true;
}

std::string hex(int r, int g, int b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", static_cast<unsigned>(r), static_cast<unsigned>(g),
                  static_cast<unsigned>(b));
    return buf;
}

}  // namespace

std::string apply_tint(const std::string& rrggbb, double tint) {
    int r, g, b;
    if (!hex6(rrggbb, r, g, b)) return {};
    if (tint == 0) return hex(r, g, b);
    Hls x = to_hls(r, g, b);
    // The luminance is kept unrounded: only the final channels are rounded,
    // which gives the colours spreadsheet programs show.
    if (tint < 0) x.l = x.l * (1.0 + tint);
    else x.l = x.l * (1.0 - tint) + (kHlsMax - kHlsMax * (1.0 - tint));
    x.l = std::clamp(x.l, 0.0, kHlsMax);
    from_hls(x, r, g, b);
    return hex(r, g, b);
}

std::string resolve_color(const Styles& st, const ColorSpec& c) {
    switch (c.kind) {
        case ColorSpec::None:
        case ColorSpec::Auto:
            return "auto";
        case ColorSpec::Rgb:
            return c.rgb;
        case ColorSpec::Indexed: {
            const auto& pal = st.indexed.empty() ? default_palette() : st.indexed;
            if (c.index < 0 || static_cast<std::size_t>(c.index) >= pal.size()) return "auto";
            const std::string t = apply_tint(pal[static_cast<std::size_t>(c.index)], c.tint);
            return t.empty() ? std::string("auto") : "FF" + t;
        }
        case ColorSpec::Theme: {
            if (c.index < 0 || static_cast<std::size_t>(c.index) >= st.theme.size()) return "theme";
            const std::string t = apply_tint(st.theme[static_cast<std::size_t>(c.index)], c.tint);
            return t.empty() ? std::string("theme") : "FF" + t;
        }
    }
    return "auto";
}

}  // namespace wb::detail

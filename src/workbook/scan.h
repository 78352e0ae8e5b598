// A small streaming XML reader for reading sheet parts fast: start tags
// with their attributes, end tags and text, checked for well-formedness
// (matching tags, attribute syntax, entity references) as it goes.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace wb::detail {

class XmlScan {
public:
    enum Kind { Start, End, Text, Eof };
    struct Attr {
        std::string_view name;
        std::string_view raw;  // the value as written, entities not decoded
        bool has_entity = false;
    };

    explicit XmlScan(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    // The next token; throws ScanError on malformed text.
    Kind next();
    std::string_view name() const { return name_; }  // of Start and End
    const std::vector<Attr>& attrs() const { return attrs_; }
    std::string_view raw_text() const { return text_; }  // of Text
    bool text_is_cdata() const { return cdata_; }
    std::size_t depth() const { return stack_.size(); }

    // Decodes entity references into `out` (appending).
    void decode(std::string_view raw, std::string& out) const;
    // The value of an attribute of the last start tag, entity references
    // decoded; it lasts until the next token.
    std::string_view value(const Attr& a) {
        if (!a.has_entity) return a.raw;
        return values_.emplace_back(decoded(a.raw));
    }
    std::string decoded(std::string_view raw) const {
        std::string s;
        decode(raw, s);
        return s;
    }

    struct ScanError {
        std::size_t offset;
        std::string what;
    };

private:
    [[noreturn]] void fail(const char* at, const char* what) const;
    void skip_ws();
    std::string_view read_name();
    void check_text(std::string_view raw, const char* at) const;
    bool read_attrs(char close);
    void skip_instruction();

    const char* begin_;
    const char* p_;
    const char* end_;
    std::string_view name_, text_;
    std::vector<Attr> attrs_;
    std::vector<std::string_view> stack_;
    std::deque<std::string> values_;  // decoded attribute values of the last start tag
    bool pending_end_ = false;  // a self-closing tag owes its End token
    bool seen_root_ = false;
    bool cdata_ = false;
};

}  // namespace wb::detail

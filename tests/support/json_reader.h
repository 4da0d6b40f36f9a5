// json_reader.h - a small JSON reader for the tests that read a tool's
// --json output: the whole text as one value, or where it stops being JSON.
#pragma once

#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace testsupport {

// Parses JSON text into a tree of values by recursive descent. ReadAll asks Value for one value,
// and Value calls itself for array items and object members, while all of them advance one shared
// position through the text. A failure records its reason and comes back up as nullopt, and
// ReadAll joins the reason and the position reached into the message. Neither position nor reason
// is reset, so a reader serves for a single ReadAll.
struct Json {
    // (Xlib defines Bool, hence Boolean.)
    enum Kind { Null, Boolean, Number, Text, List, Dict } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> items;
    std::map<std::string, Json> members;
    std::vector<std::string> keys;  // the members' names, in the order given

    // An absent key gives a shared Null value, and so does a lookup in a value without members, so
    // lookups can be chained without checks. A missing member and one given as null look alike
    // here; members.count tells them apart.
    const Json &operator[](const std::string &key) const
    {
        static const Json missing;
        auto it = members.find(key);
        return it == members.end() ? missing : it->second;
    }
};

class JsonReader {
public:
    // Only a reference is kept, so the text must outlive the reader.
    explicit JsonReader(const std::string &text) : s_(text) {}

    // The whole text as one value; nullopt with `error` set if it is not.
    std::optional<Json> ReadAll(std::string *error)
    {
        std::optional<Json> v = Value();
        Space();
        // Blanks after the value are allowed, anything else is not: "true x" fails at offset 5.
        if (v && pos_ != s_.size())
            error_ = "text after the value";
        if (!error_.empty()) {
            *error = error_ + " at offset " + std::to_string(pos_);
            return std::nullopt;
        }
        return v;
    }

private:
    void Space()
    {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_])))
            pos_++;
    }
    bool Eat(char c)
    {
        Space();
        if (pos_ < s_.size() && s_[pos_] == c) {
            pos_++;
            return true;
        }
        return false;
    }
    std::optional<Json> Fail(const char *why)
    {
        if (error_.empty())
            error_ = why;
        return std::nullopt;
    }
    // Reads a quoted string, after optional blanks, and decodes its escapes. On failure it leaves
    // error_ alone, since the caller knows whether to report a bad member or a bad string.
    std::optional<std::string> Str()
    {
        if (!Eat('"'))
            return std::nullopt;
        std::string out;
        while (pos_ < s_.size() && s_[pos_] != '"') {
            char c = s_[pos_++];
            // A raw control character, such as a line break, ends the parse. Without the cast,
            // UTF-8 bytes from 0x80 up would be negative where char is signed and be refused too.
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size())
                return std::nullopt;
            char e = s_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (pos_ + 4 > s_.size())
                    return std::nullopt;
                unsigned code = unsigned(std::stoul(s_.substr(pos_, 4), nullptr, 16));
                pos_ += 4;
                // The code becomes one, two or three bytes of UTF-8: 00E9 gives C3 A9, and 20AC
                // gives E2 82 AC.
                if (code < 0x80) {
                    out += char(code);
                } else if (code < 0x800) {
                    out += char(0xC0 | code >> 6);
                    out += char(0x80 | (code & 0x3F));
                } else {
                    out += char(0xE0 | code >> 12);
                    out += char(0x80 | (code >> 6 & 0x3F));
                    out += char(0x80 | (code & 0x3F));
                }
                break;
            }
            default: out += e; break;  // \" \\ \/
            }
        }
        if (pos_ >= s_.size())
            return std::nullopt;
        pos_++;
        return out;
    }
    // On success pos_ is just past the value; on nullopt error_ is already set, so callers pass
    // the failure up without adding a reason.
    std::optional<Json> Value()
    {
        Space();
        Json v;
        if (pos_ >= s_.size())
            return Fail("end of text where a value belongs");
        char c = s_[pos_];
        if (c == '{') {
            pos_++;
            v.kind = Json::Dict;
            if (Eat('}'))
                return v;
            do {
                std::optional<std::string> key = Str();
                if (!key || !Eat(':'))
                    return Fail("bad member");
                std::optional<Json> m = Value();
                if (!m)
                    return std::nullopt;
                // A repeated name is an error rather than an overwrite, which keeps keys and
                // members in step, one entry each per name.
                if (v.members.count(*key))
                    return Fail("member given twice");
                v.members[*key] = *m;
                v.keys.push_back(*key);
            } while (Eat(','));
            return Eat('}') ? std::optional<Json>(v) : Fail("object not closed");
        }
        if (c == '[') {
            pos_++;
            v.kind = Json::List;
            if (Eat(']'))
                return v;
            // A comma must be followed by another item, so "[1,]" fails with "no value" at offset
            // 3, on the bracket.
            do {
                std::optional<Json> m = Value();
                if (!m)
                    return std::nullopt;
                v.items.push_back(*m);
            } while (Eat(','));
            return Eat(']') ? std::optional<Json>(v) : Fail("array not closed");
        }
        if (c == '"') {
            std::optional<std::string> str = Str();
            if (!str)
                return Fail("bad string");
            v.kind = Json::Text;
            v.string = *str;
            return v;
        }
        // Near the end of the text compare sees a shorter piece, which simply does not match. What
        // follows the word is left to the caller: "truex" is refused in ReadAll as text after the
        // value.
        for (auto [word, kind, value] : {std::tuple{"true", Json::Boolean, true}, std::tuple{"false", Json::Boolean, false},
                                         std::tuple{"null", Json::Null, false}})
            if (s_.compare(pos_, std::strlen(word), word) == 0) {
                pos_ += std::strlen(word);
                v.kind = kind;
                v.boolean = value;
                return v;
            }
        // The number's characters are gathered first and then converted together: "-1.5e3," yields
        // -1500 and leaves pos_ on the comma.
        size_t end = pos_;
        while (end < s_.size() && std::strchr("+-0123456789.eE", s_[end]))
            end++;
        if (end == pos_)
            return Fail("no value");
        v.kind = Json::Number;
        v.number = std::stod(s_.substr(pos_, end - pos_));
        pos_ = end;
        return v;
    }

    const std::string &s_;
    size_t pos_ = 0;
    std::string error_;
};

}  // namespace testsupport

// Reading and writing records as JSON.
//
// A record is declared once, as data: a static JsonFields() that lists each
// field's JSON member name and the member pointer where it lives, in
// declaration order:
//
//   struct Info {
//     int64_t attack = 0;
//     static const json::Fields<Info>& JsonFields() {
//       static const json::Fields<Info> fields{json::Field<&Info::attack>("attack")};
//       return fields;
//     }
//   };
//
// Field types: std::string (text), bool, int64_t (a whole number written
// without fraction or exponent), double (any number within a float's range),
// json::Value (any value), json::EmptyObject, std::vector<T>, std::map of text
// to T, std::optional<T> (left out of what is written while empty), another
// record, and a type with its own reader and writer (UnmarshalJSON(raw) and
// MarshalJSON()). A field whose type has Omitted() is left out of what is
// written while that says so.
//
// Reading: members match fields by exact name first, otherwise by the first
// field in declaration order whose name is equal under Unicode simple case
// folding; other members are skipped. null leaves a text, number, boolean or
// record as it was, and empties a list, a map or an any-typed field; a field
// with its own reader is handed the null itself. A value of the wrong JSON type
// is a mismatch: reading goes on and the read fails at the end with the first
// mismatch. A field's own reader gets the member's raw JSON text and ends the
// read at once when it refuses it. Malformed input fails at once.
//
// Writing: compact, members in declaration order, map members in byte order.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/lexer.h"
#include "json/value.h"
#include "json/writer.h"
#include "util/error.h"
#include "util/unicode.h"

namespace json {

// The chain of member names down to the value being read, for messages.
struct Path {
  const Path* parent;
  std::string_view name;
};

// "cannot decode number 1.5 into gameData.gameId of type integer"
util::Error MismatchError(std::string_view found, std::string_view type, const Path* path);

class DecodeState {
 public:
  // Notes a mismatch (only the first is kept) and skips the value.
  util::Result<void> Mismatch(Lexer& lexer, std::string_view type, const Path* path);
  void Note(util::Error error) {
    if (!mismatch_) mismatch_ = std::move(error);
  }
  std::optional<util::Error>& mismatch() { return mismatch_; }

 private:
  std::optional<util::Error> mismatch_;
};

// A JSON object whose members are all skipped.
struct EmptyObject {
  bool operator==(const EmptyObject&) const = default;
};

template <typename R>
struct FieldInfo {
  std::string name;
  std::string folded;
  util::Result<void> (*decode)(Lexer&, R&, DecodeState&, const Path*);
  util::Result<void> (*encode)(const R&, std::string&);
  // Whether the field is written: an empty std::optional is left out.
  bool (*present)(const R&);
};

template <typename R>
class Fields {
 public:
  Fields(std::initializer_list<FieldInfo<R>> fields) : fields_(fields) {}

  const std::vector<FieldInfo<R>>& all() const { return fields_; }

  const FieldInfo<R>* Find(std::string_view name) const {
    for (const auto& field : fields_) {
      if (field.name == name) return &field;
    }
    std::string folded = util::unicode::Fold(name);
    for (const auto& field : fields_) {
      if (field.folded == folded) return &field;
    }
    return nullptr;
  }

 private:
  std::vector<FieldInfo<R>> fields_;
};

template <typename T>
concept Record = requires { T::JsonFields(); };

// A type that says, value by value, whether it is left out of what is written.
template <typename T>
concept Omittable = requires(const T& c) {
  { c.Omitted() } -> std::same_as<bool>;
};

template <typename T>
concept OwnCodec = requires(T& t, const T& c, std::string_view raw) {
  { t.UnmarshalJSON(raw) } -> std::same_as<util::Result<void>>;
  { c.MarshalJSON() } -> std::same_as<util::Result<std::string>>;
};

namespace detail {

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <typename T>
struct IsMap : std::false_type {};
template <typename T, typename C, typename A>
struct IsMap<std::map<std::string, T, C, A>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
constexpr std::string_view TypeName() {
  if constexpr (std::is_same_v<T, std::string>) return "text";
  else if constexpr (std::is_same_v<T, bool>) return "boolean";
  else if constexpr (std::is_same_v<T, int64_t>) return "integer";
  else if constexpr (std::is_same_v<T, double>) return "number";
  else if constexpr (IsVector<T>::value) return "list";
  else if constexpr (IsMap<T>::value) return "map";
  else return "object";
}

template <typename M>
struct MemberTraits;
template <typename C, typename T>
struct MemberTraits<T C::*> {
  using Owner = C;
  using Type = T;
};

}  // namespace detail

template <typename T>
util::Result<void> Decode(Lexer& lexer, T& out, DecodeState& state, const Path* path);
template <typename T>
util::Result<void> EncodeTo(const T& value, std::string& out);

template <typename R>
util::Result<void> DecodeRecord(Lexer& lexer, R& out, DecodeState& state, const Path* path) {
  const Fields<R>& fields = R::JsonFields();
  return lexer.Items([&](const std::optional<std::string>& key) -> util::Result<void> {
    const FieldInfo<R>* field = fields.Find(*key);
    if (field == nullptr) return lexer.Skip();
    Path child{path, field->name};
    return field->decode(lexer, out, state, &child);
  });
}

template <typename T>
util::Result<void> Decode(Lexer& lexer, T& out, DecodeState& state, const Path* path) {
  lexer.SkipSpace();
  const char c = lexer.Peek();
  if constexpr (OwnCodec<T>) {
    size_t start = lexer.pos();
    RAVO_TRY(lexer.Skip());
    return out.UnmarshalJSON(lexer.text().substr(start, lexer.pos() - start));
  } else if constexpr (detail::IsOptional<T>::value) {
    if (c == 'n' && !OwnCodec<typename T::value_type>) {
      out.reset();
      return lexer.ReadLiteral();
    }
    if (!out) out.emplace();
    return Decode(lexer, *out, state, path);
  } else {
    if (c == 'n') {
      RAVO_TRY(lexer.ReadLiteral());
      if constexpr (detail::IsVector<T>::value || detail::IsMap<T>::value || std::is_same_v<T, Value>) out = T{};
      return {};
    }
    if constexpr (std::is_same_v<T, Value>) {
      RAVO_TRY_ASSIGN(out, lexer.Parse(&state.mismatch()));
      return {};
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (c != '"') return state.Mismatch(lexer, detail::TypeName<T>(), path);
      RAVO_TRY_ASSIGN(out, lexer.ReadString());
      return {};
    } else if constexpr (std::is_same_v<T, bool>) {
      if (c != 't' && c != 'f') return state.Mismatch(lexer, detail::TypeName<T>(), path);
      RAVO_TRY(lexer.ReadLiteral());
      out = c == 't';
      return {};
    } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>) {
      if (c != '-' && (c < '0' || c > '9')) return state.Mismatch(lexer, detail::TypeName<T>(), path);
      RAVO_TRY_ASSIGN(std::string_view token, lexer.ReadNumber());
      bool fits;
      if constexpr (std::is_same_v<T, int64_t>) {
        fits = token.find_first_of(".eE") == std::string_view::npos;
        if (fits) {
          auto result = std::from_chars(token.data(), token.data() + token.size(), out);
          fits = result.ec == std::errc();
        }
      } else {
        double value = 0;
        fits = ParseNumberAsDouble(token, value);
        if (fits) out = value;
      }
      if (!fits) state.Note(MismatchError("number " + std::string(token), detail::TypeName<T>(), path));
      return {};
    } else if constexpr (std::is_same_v<T, EmptyObject>) {
      if (c != '{') return state.Mismatch(lexer, "object", path);
      return lexer.Skip();
    } else if constexpr (detail::IsVector<T>::value) {
      if (c != '[') return state.Mismatch(lexer, detail::TypeName<T>(), path);
      out.clear();
      return lexer.Items([&](const std::optional<std::string>&) -> util::Result<void> {
        RAVO_TRY(lexer.Charge(sizeof(typename T::value_type) + kElementOverhead));
        typename T::value_type element{};
        RAVO_TRY(Decode(lexer, element, state, path));
        out.push_back(std::move(element));
        return {};
      });
    } else if constexpr (detail::IsMap<T>::value) {
      if (c != '{') return state.Mismatch(lexer, detail::TypeName<T>(), path);
      return lexer.Items([&](std::optional<std::string> key) -> util::Result<void> {
        RAVO_TRY(lexer.Charge(sizeof(typename T::mapped_type) + sizeof(std::string) + key->size() + kMemberOverhead));
        typename T::mapped_type element{};
        Path child{path, *key};
        RAVO_TRY(Decode(lexer, element, state, &child));
        out.insert_or_assign(std::move(*key), std::move(element));
        return {};
      });
    } else {
      static_assert(Record<T>, "no JSON reader for this type");
      if (c != '{') return state.Mismatch(lexer, detail::TypeName<T>(), path);
      return DecodeRecord(lexer, out, state, path);
    }
  }
}

// Writes a record's members by its field table, in their order.
template <typename R>
util::Result<void> EncodeRecord(const R& value, std::string& out) {
  ObjectWriter object(out);
  for (const auto& field : R::JsonFields().all()) {
    if (!field.present(value)) continue;
    object.Name(field.name);
    RAVO_TRY(field.encode(value, out));
  }
  object.Close();
  return {};
}

template <typename T>
util::Result<void> EncodeTo(const T& value, std::string& out) {
  if constexpr (OwnCodec<T>) {
    RAVO_TRY_ASSIGN(std::string raw, value.MarshalJSON());
    return WriteRaw(raw, out);
  } else if constexpr (std::is_same_v<T, Value>) {
    WriteValue(value, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    WriteString(value, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.append(value ? "true" : "false");
  } else if constexpr (std::is_same_v<T, int64_t>) {
    WriteInteger(value, out);
  } else if constexpr (std::is_same_v<T, double>) {
    WriteNumber(value, out);
  } else if constexpr (std::is_same_v<T, EmptyObject>) {
    out.append("{}");
  } else if constexpr (detail::IsOptional<T>::value) {
    if (value) return EncodeTo(*value, out);
    out.append("null");
  } else if constexpr (detail::IsVector<T>::value) {
    out.push_back('[');
    for (size_t i = 0; i < value.size(); ++i) {
      if (i != 0) out.push_back(',');
      RAVO_TRY(EncodeTo(value[i], out));
    }
    out.push_back(']');
  } else if constexpr (detail::IsMap<T>::value) {
    ObjectWriter object(out);
    for (const auto& [name, member] : value) {
      object.Name(name);
      RAVO_TRY(EncodeTo(member, out));
    }
    object.Close();
  } else {
    static_assert(Record<T>, "no JSON writer for this type");
    return EncodeRecord(value, out);
  }
  return {};
}

// Declares one field of a record: its JSON member name and where it lives.
// `Owner` is the record, when the member is one it inherits.
template <auto Member, typename Owner = typename detail::MemberTraits<decltype(Member)>::Owner>
FieldInfo<Owner> Field(std::string_view name) {
  return FieldInfo<Owner>{
      std::string(name),
      util::unicode::Fold(name),
      [](Lexer& lexer, Owner& record, DecodeState& state, const Path* path) {
        return Decode(lexer, record.*Member, state, path);
      },
      [](const Owner& record, std::string& out) { return EncodeTo(record.*Member, out); },
      [](const Owner& record) {
        using T = std::remove_cvref_t<decltype(record.*Member)>;
        if constexpr (detail::IsOptional<T>::value) {
          return (record.*Member).has_value();
        } else if constexpr (Omittable<T>) {
          return !(record.*Member).Omitted();
        } else {
          return true;
        }
      },
  };
}

// Declares a field that is the element `Index` of the array member
// `Member`: a record whose like values are one array ("evtCastSpell1smart"
// to "evtCastSpell4smart") declares each element's name.
template <auto Member, size_t Index>
FieldInfo<typename detail::MemberTraits<decltype(Member)>::Owner> Element(std::string_view name) {
  using Owner = typename detail::MemberTraits<decltype(Member)>::Owner;
  return FieldInfo<Owner>{
      std::string(name),
      util::unicode::Fold(name),
      [](Lexer& lexer, Owner& record, DecodeState& state, const Path* path) {
        return Decode(lexer, (record.*Member)[Index], state, path);
      },
      [](const Owner& record, std::string& out) { return EncodeTo((record.*Member)[Index], out); },
      [](const Owner& record) {
        using T = std::remove_cvref_t<decltype((record.*Member)[Index])>;
        if constexpr (Omittable<T>) {
          return !(record.*Member)[Index].Omitted();
        } else {
          return true;
        }
      },
  };
}

namespace detail {

// What a value of the wrong type does to a read.
enum class Mismatches {
  kFail,  // the read fails at its end, with the first one
  kSkip,  // the value is skipped and the read goes on
};

// Reads the value of `text` that ends at `end`.
template <typename T>
util::Result<void> DecodeChecked(std::string_view text, T& out, size_t end, Mismatches mismatches) {
  Lexer lexer(text.substr(0, end));
  DecodeState state;
  RAVO_TRY(Decode(lexer, out, state, nullptr));
  if (state.mismatch() && mismatches == Mismatches::kFail) return std::unexpected(*state.mismatch());
  return {};
}

// Where the one value of `text` ends; only white space may follow it.
util::Result<size_t> WholeValueEnd(std::string_view text);

}  // namespace detail

// Reads `text`, which must be exactly one value with nothing but white space
// around it (a file, a text held in memory), into `out`.
template <typename T>
util::Result<void> DecodeWhole(std::string_view text, T& out) {
  RAVO_TRY_ASSIGN(size_t end, detail::WholeValueEnd(text));
  return detail::DecodeChecked(text, out, end, detail::Mismatches::kFail);
}

// Reads `text` as DecodeWhole does, except that a value of the wrong type is
// skipped without failing the read: only malformed text fails it.
template <typename T>
util::Result<void> DecodeLenient(std::string_view text, T& out) {
  RAVO_TRY_ASSIGN(size_t end, detail::WholeValueEnd(text));
  return detail::DecodeChecked(text, out, end, detail::Mismatches::kSkip);
}

// Reads the first value of `text` (an HTTP body) into `out`; whatever follows
// it is not read.
template <typename T>
util::Result<void> DecodeFirst(std::string_view text, T& out) {
  Lexer lexer(text);
  RAVO_TRY(lexer.Skip());
  return detail::DecodeChecked(text, out, lexer.pos(), detail::Mismatches::kFail);
}

template <typename T>
util::Result<std::string> Encode(const T& value) {
  std::string out;
  RAVO_TRY(EncodeTo(value, out));
  return out;
}

// Reads `text`, exactly one value, into the generic form.
util::Result<Value> Parse(std::string_view text);

// For a record with a codec of its own: reads the object `text` into
// `record` by the record's field table, skipping values of another type;
// anything but an object fails.
template <typename R>
util::Result<void> DecodeFields(std::string_view text, R& record) {
  RAVO_TRY_ASSIGN(size_t end, detail::WholeValueEnd(text));
  Lexer lexer(text.substr(0, end));
  lexer.SkipSpace();
  if (lexer.Peek() != '{') return util::Fail("not an object");
  DecodeState state;
  return DecodeRecord(lexer, record, state, nullptr);
}

// For a record with a codec of its own: writes it by its field table.
template <typename R>
util::Result<std::string> EncodeFields(const R& record) {
  std::string out;
  RAVO_TRY(EncodeRecord(record, out));
  return out;
}

}  // namespace json

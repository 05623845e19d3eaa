/*
 * Holds the parts of the JSON reader that need no template: wording and noting mismatches, finding
 * where a whole value ends, and parsing into the generic form. Malformed text is returned as an
 * error at once, while a mismatch is only noted in DecodeState.
 */
#include "json/json.h"

namespace json {

util::Error MismatchError(std::string_view found, std::string_view type, const Path* path) {
  std::vector<std::string_view> names;
  // The chain runs from the innermost name outwards, so the names are joined in reverse below.
  for (const Path* p = path; p != nullptr; p = p->parent) names.push_back(p->name);
  std::string where;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!where.empty()) where.push_back('.');
    where.append(*it);
  }
  if (where.empty()) where = "value";
  return util::Error{"cannot decode " + std::string(found) + " into " + where + " of type " + std::string(type)};
}

util::Result<void> DecodeState::Mismatch(Lexer& lexer, std::string_view type, const Path* path) {
  std::string found;
  switch (lexer.Peek()) {
    case '"': found = "string"; break;
    case '{': found = "object"; break;
    case '[': found = "array"; break;
    case 't': case 'f': found = "bool"; break;
    case 'n': found = "null"; break;
    default: found = "number"; break;
  }
  // Kept before Skip moves on, so that a number can be quoted as written: "number 1.5".
  size_t start = lexer.pos();
  RAVO_TRY(lexer.Skip());
  if (found == "number") found += " " + std::string(lexer.text().substr(start, lexer.pos() - start));
  Note(MismatchError(found, type, path));
  return {};
}

util::Result<size_t> detail::WholeValueEnd(std::string_view text) {
  Lexer lexer(text);
  RAVO_TRY(lexer.Skip());
  size_t end = lexer.pos();
  lexer.SkipSpace();
  if (!lexer.AtEnd()) return std::unexpected(lexer.ErrorHere("after top-level value"));
  return end;
}

util::Result<Value> Parse(std::string_view text) {
  Lexer lexer(text);
  RAVO_TRY_ASSIGN(Value value, lexer.Parse());
  lexer.SkipSpace();
  if (!lexer.AtEnd()) return std::unexpected(lexer.ErrorHere("after top-level value"));
  return value;
}

}  // namespace json

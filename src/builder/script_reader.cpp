/*
 * Turns the script text into parsed lines in one pass: each line is cut out, checked as UTF-8,
 * split into words and stored as a label or a command. A bad line adds an error under its number
 * and reading goes on, so one run reports the faults of the whole script. Callers must look at the
 * errors too, as the returned lines alone do not show that some were dropped.
 */
#include "builder/script_reader.h"

#include "base/codepage.h"

namespace qvp::builder {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool ValidUtf8(const std::string& text) {
  // A decode that needed no replacement character, unless the text holds one itself.
  const std::u16string wide = Utf8ToUtf16(text);
  return wide.find(u'\uFFFD') == std::u16string::npos || text.find("\xEF\xBF\xBD") != std::string::npos;
}

// Splits one line into words; false (with a message) for a malformed line.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted,
                std::string& message) {
  std::size_t pos = 0;
  while (true) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size()) return true;
    std::string word;
    // A quote counts only at the start of a word: ab"c d" gives the two words ab"c and d".
    if (line[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < line.size()) {
        if (line[pos] == '"') {
          // Looks for a doubled quote before taking it as the end: "a ""b""" gives a "b", while ""
          // alone gives an empty argument.
          if (pos + 1 < line.size() && line[pos + 1] == '"') {
            word += '"';
            pos += 2;
            continue;
          }
          closed = true;
          ++pos;
          break;
        }
        word += line[pos++];
      }
      if (!closed) {
        message = "a quoted argument has no closing quote";
        return false;
      }
      if (pos < line.size() && !IsBlank(line[pos])) {
        message = "a closing quote must be followed by a blank or the end of the line";
        return false;
      }
      quoted.push_back(true);
    } else {
      while (pos < line.size() && !IsBlank(line[pos])) word += line[pos++];
      quoted.push_back(false);
    }
    words.push_back(word);
  }
}

}  // namespace

std::vector<ScriptLine> ReadScript(const std::string& input, std::vector<ScriptError>& errors) {
  std::string text = input;
  // Left in, the byte order mark would become part of the first keyword or hide a leading comment
  // sign.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::vector<ScriptLine> lines;
  int number = 0;
  std::size_t pos = 0;
  // With <=, text ending in a newline yields one last empty line, skipped below. Without a
  // newline, pos becomes size + 1 and the loop ends.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!ValidUtf8(line)) {
      errors.push_back({number, "the line is not UTF-8 text"});
      continue;
    }
    std::size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    // Past this point the line holds a non-blank character, so a successful split gives at least
    // one word and words[0] exists.
    if (first == line.size() || line[first] == ';' || line[first] == '#') continue;

    std::vector<std::string> words;
    std::vector<bool> quoted;
    std::string message;
    if (!SplitWords(line, words, quoted, message)) {
      errors.push_back({number, message});
      continue;
    }
    ScriptLine parsed;
    parsed.FileLine = number;
    // start: becomes the label "start", but "start:" in quotes stays a command, as does a lone
    // colon.
    if (words.size() == 1 && !quoted[0] && words[0].size() > 1 && words[0].back() == ':') {
      parsed.IsLabel = true;
      parsed.Keyword = words[0].substr(0, words[0].size() - 1);
    } else {
      parsed.Keyword = words[0];
      parsed.Args.assign(words.begin() + 1, words.end());
    }
    lines.push_back(std::move(parsed));
  }
  return lines;
}

}  // namespace qvp::builder

#pragma once
// The setup script as authors write it: one command per line, the keyword
// first, arguments separated by blanks; "quoted arguments" may hold blanks
// and "" stands for one quote inside them; lines starting with ; or # are
// comments; a line of one word ending in ":" is a label. UTF-8 text.
#include <string>
#include <vector>

namespace qvp::builder {

struct ScriptLine {
  int FileLine = 0;  // 1-based line in the script file
  bool IsLabel = false;
  std::string Keyword;            // as written (labels: the label without its colon)
  std::vector<std::string> Args;  // UTF-8
};

struct ScriptError {
  int FileLine = 0;
  std::string Message;
};

// Reads the whole script; every malformed line adds an error and is left out.
std::vector<ScriptLine> ReadScript(const std::string& text, std::vector<ScriptError>& errors);

}  // namespace qvp::builder

/*
 * Generates a bash completion script from a tool's word tables. Paths turns each form into a map
 * from a typed path (the program name, then words and placeholders) to the words that may follow
 * it, and keeps the paths after which options may come. bash_completion feeds Paths every first
 * word and form. It then prints the fixed kCompleter function, the maps as bash arrays, the
 * KEY=... offers, the leading options, and a wrapper registered with complete -F. All arrays share
 * the prefix "_" plus the program name, which the wrapper hands to kCompleter.
 */
#include "tools/completion/completion_script.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace kvx::completion {

namespace {

// Empty parts are dropped, so doubled or trailing separators add nothing and a form token is never
// empty, which add_form relies on when it reads front() and back().
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// A slot such as "N..." or "KEY=..." repeats; the size check keeps a bare "..." from counting.
bool repeats(const std::string& slot) {
  return slot.size() > 3 && slot.compare(slot.size() - 3, 3, "...") == 0;
}

/// Completion paths: the words typed so far (placeholders for values), mapped to what may follow.
class Paths {
 public:
  // Keeps each follower once per path, in first-added order; the map writes paths sorted.
  void add(const std::string& path, const std::string& next) {
    std::vector<std::string>& list = next_[path];
    if (std::find(list.begin(), list.end(), next) == list.end()) list.push_back(next);
  }
  void mark_options(const std::string& path) { options_.push_back(path); }

  /// Adds one form that follows `word`.
  void add_form(const std::string& word, const std::string& form) {
    // Example: word "led", form "on|off N [--all] [--mode fast|slow]" gives positional slots
    // on|off and N, the flag "--all" and the option "--mode" with the value slot "fast|slow".
    std::vector<std::string> positional;
    std::vector<std::vector<std::string>> options;  // name, then its value when it takes one
    for (const std::string& token : split(form, ' ')) {
      // "[--all]" opens and closes an option in one token; "[--mode" opens one that the next token
      // ending in ']' gives its value slot.
      if (token.front() == '[') {
        options.push_back({token.substr(1)});
      } else if (!options.empty() && options.back().size() == 1 && token.back() == ']') {
        options.back().push_back(token.substr(0, token.size() - 1));
      } else {
        positional.push_back(token);
      }
    }
    // Strips the ']' left on a one-token option, so "--all]" becomes "--all".
    for (auto& option : options) {
      if (!option.front().empty() && option.front().back() == ']') option.front().pop_back();
    }
    // Ends are the paths reached so far, and each alternative of a slot branches them: "P led"
    // gets on and off, then "P led on" and "P led off" each get N.
    std::vector<std::string> ends = {word};
    for (const std::string& slot : positional) {
      std::vector<std::string> next_ends;
      for (const std::string& end : ends) {
        for (const std::string& alternative : split(slot, '|')) {
          add(end, alternative);
          // A repeating alternative is offered but not appended, so its path stops there and later
          // slots and options are not chained after it.
          if (!repeats(alternative)) next_ends.push_back(end + " " + alternative);
        }
      }
      ends = next_ends;
    }
    if (options.empty()) return;
    // Options hang off every end and mark it, so the script takes them in any order there; values
    // hang off the end plus the option's name, e.g. "P led on N --mode" offers fast and slow.
    for (const std::string& end : ends) {
      mark_options(end);
      for (const auto& option : options) {
        add(end, option[0]);
        if (option.size() < 2) continue;
        for (const std::string& value : split(option[1], '|')) add(end + " " + option[0], value);
      }
    }
  }

  // Writes name_next as ["path"]="followers" and name_options with each marked path set to 1; -g
  // keeps them global when the script is sourced inside a function.
  void write(std::ostream& out, const std::string& name) const {
    out << "declare -gA " << name << "_next=(\n";
    for (const auto& [path, list] : next_) {
      out << "  [\"" << path << "\"]=\"";
      for (size_t i = 0; i < list.size(); ++i) out << (i ? " " : "") << list[i];
      out << "\"\n";
    }
    out << ")\ndeclare -gA " << name << "_options=(";
    for (const std::string& path : options_) out << " [\"" << path << "\"]=1";
    out << " )\n";
  }

 private:
  std::map<std::string, std::vector<std::string>> next_;
  std::vector<std::string> options_;
};

// Paths begin with the program's name. Words are split at blanks only (not at '=' as bash does),
// from the start of the line to the cursor. Before the first word come the leading options, each
// with its value ("--name V", "--name=V", "-xV"); each is offered once, for a word that begins
// with "-". A typed word takes the longest listed word it begins with, as the tools match words;
// failing that, a value placeholder. After a path marked for options, options come in any order.
constexpr const char* kCompleter = R"(_kvx_complete() {
  local -n next=$1_next options=$1_options leading=$1_leading leading_names=$1_leading_names
  local line=${COMP_LINE:0:COMP_POINT} words path=$2 base="" i c best cur spec
  local -A given=()
  read -ra words <<<"$line"
  [[ ${#words[@]} -eq 0 || $line == *[[:space:]] ]] && words+=("")
  cur=${words[-1]}
  for ((i = 1; i < ${#words[@]} - 1; i++)); do
    if [[ $path == "$2" && ${words[i]} == -* ]]; then
      c=${words[i]%%=*}
      [[ $c == --* ]] || c=${c:0:2}
      if [[ -v leading["$c"] ]]; then
        read -ra spec <<<"${leading[$c]}"
        given[${spec[0]}]=1
        if ((${#spec[@]} > 1)) && [[ ${words[i]} == "$c" ]]; then
          if ((i + 1 == ${#words[@]} - 1)); then
            mapfile -t COMPREPLY < <(compgen -W "${spec[*]:1}" -- "$cur")
            return 0
          fi
          ((i++))
        fi
        continue
      fi
    fi
    if [[ -n $base ]]; then
      if [[ $path == "$base" && -v next["$base ${words[i]}"] ]]; then
        path="$base ${words[i]}"
      else
        path=$base
      fi
      continue
    fi
    best=""
    for c in ${next[$path]-}; do
      case $c in
        FILE | DIR | N | TEXT | N... | KEY=...) ;;
        *) [[ ${words[i]} == "$c"* && ${#c} -gt ${#best} ]] && best=$c ;;
      esac
    done
    if [[ -z $best ]]; then
      for c in ${next[$path]-}; do
        case $c in
          FILE | DIR | N | TEXT) best=$c ;;
          N... | KEY=...) best=. ;;
        esac
      done
    fi
    [[ -z $best ]] && return 0
    [[ $best != . ]] && path="$path $best"
    [[ -v options["$path"] ]] && base=$path
  done
  local listed=() keys=0
  COMPREPLY=()
  for c in ${next[$path]-}; do
    case $c in
      FILE) mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur") ;;
      DIR) mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur") ;;
      KEY=...) keys=1 ;;
      N | TEXT | N...) ;;
      *) listed+=("$c") ;;
    esac
  done
  if [[ $path == "$2" && $cur == -* ]]; then
    if [[ $cur == --*=* && -v leading["${cur%%=*}"] ]]; then
      read -ra spec <<<"${leading[${cur%%=*}]}"
      mapfile -t COMPREPLY < <(compgen -P "${cur%%=*}=" -W "${spec[*]:1}" -- "${cur#*=}")
      return 0
    fi
    for c in "${leading_names[@]}"; do
      read -ra spec <<<"${leading[$c]}"
      [[ -v given["${spec[0]}"] ]] || listed+=("$c")
    done
  fi
  mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -W "${listed[*]}" -- "$cur")
  if ((keys)); then
    local -n key_list=$1_keys
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -S = -W "${key_list[*]}" -- "$cur")
    compopt -o nospace 2>/dev/null
  fi
  return 0
}
)";

}  // namespace

// Every first word hangs off the bare program name; its forms, separated by ';', grow paths from
// "program word".
std::string bash_completion(const std::string& program, const std::vector<Word>& words,
                            const std::vector<std::string>& keys,
                            const std::vector<LeadingOption>& options) {
  // Prefix of every array and of the wrapper, e.g. "_kvx_cli" gives _kvx_cli_next.
  const std::string name = "_" + program;
  Paths paths;
  for (const Word& w : words) {
    paths.add(program, w.word);
    for (const std::string& form : split(w.forms, ';'))
      paths.add_form(program + " " + w.word, form);
  }
  std::ostringstream out;
  out << "# bash completion for " << program << "; generated from its own word tables.\n\n";
  out << kCompleter << "\n";
  paths.write(out, name);
  // KEY=... placeholders offer these keys with '=' appended; the array is empty for a tool with
  // none.
  out << name << "_keys=(";
  for (const std::string& key : keys) out << " " << key;
  out << " )\n";
  // Each spelling of an option maps to its long name, then its values.
  out << "declare -gA " << name << "_leading=(";
  for (const LeadingOption& option : options) {
    // The spec starts with the first name, the long one, so all spellings of an option share one
    // key in the script's given set and the option is offered once; names must not be empty.
    std::string spec = option.names.front();
    for (const std::string& value : option.values) spec += " " + value;
    for (const std::string& spelling : option.names)
      out << " [\"" << spelling << "\"]=\"" << spec << "\"";
  }
  out << " )\n" << name << "_leading_names=(";
  for (const LeadingOption& option : options) {
    for (const std::string& spelling : option.names) out << " " << spelling;
  }
  out << " )\n\n";
  // The wrapper passes the array prefix and the program name, the root path the script starts
  // from.
  out << name << "() { _kvx_complete " << name << " " << program << "; }\n";
  out << "complete -F " << name << " " << program << "\n";
  return out.str();
}

}  // namespace kvx::completion

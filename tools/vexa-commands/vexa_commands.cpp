// vexa-commands [OUT.md]
//
// Prints the authors' command reference in Markdown: every command of the
// command table in its order, its argument forms, what it does in one line,
// and whether this build runs it.  Which commands run is learned the way the
// program learns it: the subsystems' install functions bind their tables,
// and a command still holding the "not built yet" handler is not built.
// With OUT.md the reference is written there (the build's commands_doc target
// writes docs/commands.md), else to standard output.
//
// The lines come from command_notes.h beside this file.  A command without a
// line, a line naming no command, or one named twice is a mistake in that
// table: the tool names it and exits with status 1, printing nothing.

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/game_thread.h"
#include "command_notes.h"
#include "script/command_table.h"

namespace {

struct Note {
    std::string forms;
    std::string what;
};

// The sections of the reference, each starting at the command named.
struct Section {
    const char* first;
    const char* title;
};
constexpr Section kSections[] = {
    {"WindowNameSet", "The window, the system and files"},
    {"FlagReset", "The script language: variables, blocks, calls, numbers and time"},
    {"GraphicScroll", "Pictures, layers, sprites and screen effects"},
    {"GraphicTextNoWait", "Text, input waits, modes, history and choices"},
    {"SoundLoad", "Sound, music and movies"},
    {"SaveDataCheck", "Save data"},
};

bool NotesParse(std::map<std::string, Note>& notes, std::vector<std::string>& errors) {
    std::string_view text(vexa::tools::kCommandNotes);
    size_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (line.empty()) continue;
        const size_t tab1 = line.find('\t');
        const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos || line.find('\t', tab2 + 1) != std::string_view::npos) {
            errors.push_back("line " + std::to_string(lineNumber) +
                             " of the notes has not three fields: " + std::string(line));
            continue;
        }
        std::string name(line.substr(0, tab1));
        Note note{std::string(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                  std::string(line.substr(tab2 + 1))};
        if (vexa::CommandTableFind(name) < 0) {
            errors.push_back("the notes name " + name + ", which is no command");
        } else if (!notes.emplace(name, std::move(note)).second) {
            errors.push_back("the notes name " + name + " twice");
        }
    }
    return errors.empty();
}

// A table cell: a bar would end it.
std::string Cell(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

std::string Reference(const std::map<std::string, Note>& notes) {
    int built = 0;
    for (int i = 0; i < vexa::CommandTableCount(); ++i)
        if (vexa::CommandTableIsBuilt(i)) ++built;
    std::string out;
    out +=
        "# Script commands\n"
        "\n"
        "Every command a script can call, in the order of the engine's command\n"
        "table, with its argument forms and what it does.  \"Built\" says whether\n"
        "this build runs it: a command marked \"not yet\" still compiles, and when a\n"
        "script calls it, it does nothing and says \"not built yet\" on standard\n"
        "error.  ";
    out += std::to_string(built) + " of " + std::to_string(vexa::CommandTableCount()) +
           " commands are built.\n"
           "\n"
           "Arguments are integers or texts; a command that gives a value is used as\n"
           "one (`Flag[0] = Random(5);`).  Colours are `RGB(r, g, b)`, times are\n"
           "milliseconds, layer transparency runs from 0 (opaque) to 1000.\n"
           "\n"
           "This file is made by `build/tools/vexa-commands` from the command table;\n"
           "`cmake --build build --target commands_doc` writes it again.\n";
    size_t section = 0;
    for (int i = 0; i < vexa::CommandTableCount(); ++i) {
        const std::string name = vexa::CommandTableEntry(i).name;
        if (section < std::size(kSections) && name == kSections[section].first) {
            out += "\n## ";
            out += kSections[section].title;
            out +=
                "\n\n"
                "| command | arguments | what it does | built |\n"
                "|---|---|---|---|\n";
            ++section;
        }
        const Note& note = notes.at(name);
        out += "| `" + Cell(name) + "` | " + Cell(note.forms) + " | " + Cell(note.what) + " | " +
               (vexa::CommandTableIsBuilt(i) ? "yes" : "not yet") + " |\n";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr,
                     "usage: vexa-commands [OUT.md]\n"
                     "Prints the script command reference in Markdown (to OUT.md when given).\n");
        return 2;
    }
    std::string error;
    if (!vexa::EngineSubsystemsInstall(&error)) {
        std::fprintf(stderr, "vexa-commands: the subsystems cannot be installed: %s\n",
                     error.c_str());
        return 1;
    }
    std::map<std::string, Note> notes;
    std::vector<std::string> errors;
    NotesParse(notes, errors);
    for (int i = 0; i < vexa::CommandTableCount(); ++i) {
        const std::string name = vexa::CommandTableEntry(i).name;
        if (!notes.count(name)) errors.push_back("the notes have no line for " + name);
    }
    if (!errors.empty()) {
        for (const std::string& e : errors) std::fprintf(stderr, "vexa-commands: %s\n", e.c_str());
        return 1;
    }
    const std::string reference = Reference(notes);
    if (argc == 2) {
        std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
        file << reference;
        if (!file.flush()) {
            std::fprintf(stderr, "vexa-commands: %s cannot be written\n", argv[1]);
            return 1;
        }
        return 0;
    }
    std::fwrite(reference.data(), 1, reference.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

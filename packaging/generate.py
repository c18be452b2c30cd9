#!/usr/bin/env python3
"""Makes the manual pages and the bash, zsh and fish completions from the programs' own option tables.

The input is what `lyrevane --describe-command-line` and `lyrevane-tagger --describe-command-line` print (the
script runs them): the parsers the programs really build, so the pages and completions follow every option a
command gains.

    generate.py --lyrevane PROGRAM [--tagger PROGRAM] --out FOLDER
    generate.py --check --lyrevane PROGRAM --out FOLDER [--sources SRC]
                                             (every command, option and variable is in the outputs)
"""

import argparse
import gzip
import json
import os
import re
import subprocess
import sys
import tempfile

# Value and argument names that stand for folders; names with FILE, PATH, ARGS or .cue in them stand for songs.
FOLDER_NAMES = {"DIR", "MOUNT"}
SONG_NAME = re.compile(r"FILE|PATH|ARGS|\.cue|SHEET")


# ---------------------------------------------------------------------------------------------------------
# The parsers of the command line


def parsers(cli):
    for command in cli["Commands"]:
        for record in command["Parsers"]:
            yield command, record


def option_flags(option):
    return ["-" + n if len(n) == 1 else "--" + n for n in option["Names"]]


def option_values(option):
    """The words an option's value is one of: its registered list, or a value name like "1|2|3"."""
    if option.get("Values"):
        return option["Values"]
    value = option.get("Value", "")
    if "|" in value and " " not in value:
        return value.split("|")
    return []


def argument_words(argument):
    syntax = argument["Syntax"].strip("[].")
    return syntax.split("|") if "|" in syntax else []


def kind_of(name):
    """"folder", "song" or "" for a value or argument name."""
    bare = name.strip("[].")
    if bare in FOLDER_NAMES:
        return "folder"
    if SONG_NAME.search(bare):
        return "song"
    return ""


def value_kind(option):
    value = option.get("Value", "")
    if not value or option_values(option):
        return ""
    if value in FOLDER_NAMES:
        return "folder"
    if value in ("FILE", "OUT", "SHEET") or value.endswith((".cue", ".jpg")):
        return "file"
    return ""


def first_sentence(text, limit=70):
    text = " ".join(text.split())
    cut = re.split(r"(?<=\.)\s(?=[A-Z])", text, maxsplit=1)[0].rstrip(".")
    if len(cut) > limit:
        cut = cut[: limit - 3].rsplit(" ", 1)[0] + "..."
    return cut


# ---------------------------------------------------------------------------------------------------------
# Manual pages


def roff_text(text):
    """Text for a roff line: escapes, ASCII only (other characters by their code), no control at line start."""
    out = []
    for ch in text.replace("\\", "\\e"):
        if ch == "-":
            out.append("\\-")
        elif ord(ch) > 126:
            out.append("\\[u%04X]" % ord(ch))
        else:
            out.append(ch)
    line = "".join(out)
    if line.startswith((".", "'")):
        line = "\\&" + line
    return line


def roff_paragraph(text):
    """Lines of a paragraph; a line break of the text stays a break."""
    lines = [roff_text(line.strip()) for line in text.split("\n") if line.strip()]
    return "\n.br\n".join(lines)


def man_options(options, lines):
    for option in options:
        flags = ", ".join("\\fB%s\\fR" % roff_text(f) for f in option_flags(option))
        if option.get("Value"):
            flags += " \\fI%s\\fR" % roff_text(option["Value"])
        lines += [".TP", flags, roff_paragraph(option.get("Description", ""))]
        values = option_values(option)
        if values and option.get("Values"):
            lines += [".br", roff_text("One of: " + ", ".join(values) + ".")]


def man_arguments(arguments, lines):
    for argument in arguments:
        lines += [".TP", "\\fI%s\\fR" % roff_text(argument["Name"]), roff_paragraph(argument["Description"])]


def man_header(name, version, section_title):
    return [
        '.\\" Generated from the program\'s own option tables; edit the program, not this page.',
        '.TH %s 1 "" "%s" "%s"' % (name.upper(), roff_text("%s %s" % (name, version)), section_title),
    ]


def cli_manual(cli):
    lines = man_header("lyrevane", cli["Version"], "User Commands")
    lines += [
        ".SH NAME",
        "lyrevane \\- the command\\-line companion of Lyrevane Tagger: music tags, names, covers, conversion",
        ".SH SYNOPSIS",
        ".B lyrevane",
        ".I COMMAND",
        "[\\fIOPTIONS\\fR] [\\fIARGUMENTS\\fR]",
        ".br",
        ".B lyrevane",
        "\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR",
        ".SH DESCRIPTION",
        roff_text(
            "lyrevane lists, shows and changes the tags of audio files (MP3, FLAC, Ogg Vorbis and Opus, MP4, APE, "
            "WMA, WAV) and of the tracks of cue sheets, renames files and folders from their tags, converts audio "
            "with real encoders, checks files for lossy transcodes, looks albums, covers and lyrics up online, "
            "reads audio CDs and exports to iPods. It uses the same core and the same settings as the window "
            "program lyrevane-tagger(1), whose settings it reads and never writes."
        ),
        ".PP",
        roff_text(
            "Cue sheet tracks are named SHEET.cue#N (track N, from 1) wherever a FILE is taken. Every command that "
            "changes files records what it replaces in the undo journal first, so that \"lyrevane undo\" can take "
            "it back. Every command takes --help."
        ),
        ".SH OPTIONS",
        roff_text("These are taken anywhere before a \"--\":"),
    ]
    man_options(cli["GlobalOptions"], lines)
    lines.append(".SH COMMANDS")
    for command in cli["Commands"]:
        for record in command["Parsers"]:
            usage = "lyrevane %s [options]" % record["Command"]
            usage += "".join(" " + a["Syntax"] for a in record["Arguments"])
            lines += [".SS %s" % roff_text(usage)]
            lines += [roff_paragraph(record["Description"] or command["Summary"])]
            if record["Options"]:
                lines += [".PP", "Options:", ".RS"]
                man_options(record["Options"], lines)
                lines.append(".RE")
            if record["Arguments"]:
                lines += [".PP", "Arguments:", ".RS"]
                man_arguments(record["Arguments"], lines)
                lines.append(".RE")
    lines.append(".SH EXIT STATUS")
    for status in cli["ExitStatus"]:
        lines += [".TP", ".B %s" % status["Name"], roff_text(status["Text"])]
    lines.append(".SH ENVIRONMENT")
    for variable in cli["Environment"]:
        lines += [".TP", ".B %s" % roff_text(variable["Name"]), roff_text(variable["Text"])]
    lines.append(".SH FILES")
    for entry in cli["Files"]:
        lines += [".TP", '.I "%s"' % roff_text(entry["Name"]), roff_text(entry["Text"])]
    lines += [
        ".SH SEE ALSO",
        ".BR lyrevane\\-tagger (1),",
        ".BR lame (1),",
        ".BR flac (1),",
        ".BR ffmpeg (1)",
    ]
    return "\n".join(lines) + "\n"


def tagger_manual(tagger, cli):
    lines = man_header("lyrevane-tagger", tagger["Version"], "User Commands")
    usage = "".join(" " + a["Syntax"] for a in tagger["Arguments"])
    lines += [
        ".SH NAME",
        "lyrevane\\-tagger \\- music tag editor with renaming, conversion and online look\\-ups",
        ".SH SYNOPSIS",
        ".B lyrevane\\-tagger",
        "[\\fIoptions\\fR]%s" % roff_text(usage),
        ".SH DESCRIPTION",
        roff_paragraph(tagger["Description"]),
        ".PP",
        roff_text(
            "The window lists a folder, the tracks of a cue sheet or a list of files collected from anywhere, and "
            "edits the tags of the selected songs. Its interface is Russian. Besides its own options it takes the "
            "standard options of Qt applications, such as -platform and -style."
        ),
        ".SH OPTIONS",
    ]
    man_options(tagger["Options"], lines)
    if tagger["Arguments"]:
        lines.append(".SH ARGUMENTS")
        man_arguments(tagger["Arguments"], lines)
    lines.append(".SH ENVIRONMENT")
    for variable in cli["Environment"]:
        lines += [".TP", ".B %s" % roff_text(variable["Name"]), roff_text(variable["Text"])]
    lines.append(".SH FILES")
    for entry in cli["Files"]:
        lines += [".TP", '.I "%s"' % roff_text(entry["Name"]), roff_text(entry["Text"])]
    lines += [".SH SEE ALSO", ".BR lyrevane (1)"]
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------------------------------------
# Shell completions


def action_parsers(cli):
    """{command: [actions with a parser of their own]} and the set of commands with a parser of their own."""
    actions = {}
    bare = set()
    for command in cli["Commands"]:
        for record in command["Parsers"]:
            words = record["Command"].split(" ", 1)
            if len(words) == 2:
                actions.setdefault(words[0], []).append(words[1])
            else:
                bare.add(words[0])
    return actions, bare


def song_pattern(cli):
    return "|".join(sorted({e.lstrip(".") for e in cli["AudioExtensions"]} | {"cue"}))


def sh_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def bash_completion(cli):
    actions, bare = action_parsers(cli)
    commands = " ".join(c["Name"] for c in cli["Commands"])
    globals_ = " ".join(f for o in cli["GlobalOptions"] for f in option_flags(o) if f.startswith("--"))
    out = [
        "# bash completion for lyrevane, made from its option tables.",
        "_lyrevane()",
        "{",
        "    local cur prev words cword",
        "    _init_completion || return",
        "    local -a args=()",
        "    local w",
        "    for w in \"${words[@]:1:cword-1}\"; do",
        "        [[ $w == --no-journal ]] || args+=(\"$w\")",
        "    done",
        "    if [[ ${#args[@]} -eq 0 ]]; then",
        "        COMPREPLY=($(compgen -W %s -- \"$cur\"))" % sh_quote(commands + " " + globals_),
        "        return",
        "    fi",
        "    local key=${args[0]} first=1",
        "    case $key in",
    ]
    for command, subs in actions.items():
        out.append("    %s)" % command)
        # A command with a parser of its own lists its actions as that parser's first argument.
        if command not in bare:
            out += [
                "        if [[ ${#args[@]} -eq 1 ]]; then",
                "            COMPREPLY=($(compgen -W %s -- \"$cur\"))" % sh_quote(" ".join(subs)),
                "            return",
                "        fi",
            ]
        out += [
            "        case ${args[1]} in",
            "        %s) key+=\" ${args[1]}\"; first=2 ;;" % "|".join(subs),
            "        esac",
            "        ;;",
        ]
    out += [
        "    esac",
        "    local songs=%s" % sh_quote("@(" + song_pattern(cli) + ")"),
        "    case $key in",
    ]
    for command, record in parsers(cli):
        options = record["Options"]
        flags = " ".join(f for o in options for f in option_flags(o))
        out.append("    %s)" % sh_quote(record["Command"]))
        out.append("        case $prev in")
        for option in options:
            if not option.get("Value"):
                continue
            pattern = "|".join(option_flags(option))
            values = option_values(option)
            kind = value_kind(option)
            if values:
                action = "COMPREPLY=($(compgen -W %s -- \"$cur\"))" % sh_quote(" ".join(values))
            elif kind == "folder":
                action = "_filedir -d"
            elif kind == "file":
                action = "_filedir"
            else:
                action = ":"
            out.append("        %s) %s; return ;;" % (pattern, action))
        out.append("        esac")
        out.append("        if [[ $cur == -* ]]; then")
        out.append("            COMPREPLY=($(compgen -W %s -- \"$cur\"))" % sh_quote(flags + " --no-journal"))
        out.append("            return")
        out.append("        fi")
        arguments = record["Arguments"]
        words = argument_words(arguments[0]) if arguments else []
        if words:
            out.append("        if [[ ${#args[@]} -eq $first ]]; then")
            out.append("            COMPREPLY=($(compgen -W %s -- \"$cur\"))" % sh_quote(" ".join(words)))
            out.append("            return")
            out.append("        fi")
        kinds = {kind_of(a["Name"]) for a in arguments}
        if "song" in kinds:
            out.append("        _filedir \"$songs\"")
        elif "folder" in kinds:
            out.append("        _filedir -d")
        out.append("        ;;")
    out += ["    esac", "} &&", "    complete -F _lyrevane lyrevane", ""]

    tagger = [
        "# lyrevane-tagger opens audio files, cue sheets and folders.",
        "_lyrevane_tagger()",
        "{",
        "    local cur prev words cword",
        "    _init_completion || return",
        "    if [[ $cur == -* ]]; then",
        "        COMPREPLY=($(compgen -W '--help --version' -- \"$cur\"))",
        "        return",
        "    fi",
        "    _filedir %s" % sh_quote("@(" + song_pattern(cli) + ")"),
        "} &&",
        "    complete -F _lyrevane_tagger lyrevane-tagger",
        "",
    ]
    return "\n".join(out + tagger)


def zsh_text(text):
    """A description inside a single-quoted _arguments entry: no brackets, colons or quotes."""
    return re.sub(r"[\[\]:'\\`$]", "", first_sentence(text))


def zsh_completion(cli):
    actions, bare = action_parsers(cli)
    songs = "*.(#i)(%s)" % song_pattern(cli)
    out = [
        "#compdef lyrevane lyrevane-tagger",
        "# zsh completion for lyrevane and lyrevane-tagger, made from their option tables.",
        "",
        "_lyrevane_songs() { _files -g '%s(-.)' }" % songs,
        "",
        "_lyrevane_parser() {",
        "  case $1 in",
    ]
    for command, record in parsers(cli):
        entries = []
        for option in record["Options"]:
            flags = option_flags(option)
            exclusive = "(%s)" % " ".join(flags) if len(flags) > 1 else ""
            names = "{%s}" % ",".join(flags) if len(flags) > 1 else flags[0]
            desc = zsh_text(option.get("Description", ""))
            entry = "'%s'%s'[%s]" % (exclusive, names, desc) if exclusive else "'%s[%s]" % (names, desc)
            if option.get("Value"):
                values = option_values(option)
                kind = value_kind(option)
                label = re.sub(r"[:'\\]", "", option["Value"])
                if values:
                    action = "(%s)" % " ".join(values)
                elif kind == "folder":
                    action = "_directories"
                elif kind == "file":
                    action = "_files"
                else:
                    action = " "
                entry += ":%s:%s" % (label, action)
            entry += "'"
            if option["Names"] in (["rules"], ["cue"], ["field"], ["remove-field"]):
                entry = "'*" + entry[1:]
            entries.append(entry)
        for index, argument in enumerate(record["Arguments"]):
            words = argument_words(argument)
            kind = kind_of(argument["Name"])
            label = re.sub(r"[:'\\]", "", argument["Name"])
            if words:
                action = "(%s)" % " ".join(words)
            elif kind == "folder":
                action = "_directories"
            elif kind == "song":
                action = "_lyrevane_songs"
            else:
                action = " "
            repeat = "*" if argument["Syntax"].rstrip("]").endswith("...") else str(index + 1)
            entries.append("'%s:%s:%s'" % (repeat, label, action))
        entries.append("'--no-journal[record nothing in the undo journal]'")
        out.append("  (%s) _arguments -s %s ;;" % (sh_quote(record["Command"])[1:-1].replace(" ", "\\ "),
                                                      " ".join(entries)))
    out += ["  esac", "}", ""]
    commands = " ".join(sh_quote("%s:%s" % (c["Name"], zsh_text(c["Summary"]))) for c in cli["Commands"])
    out += [
        "_lyrevane() {",
        "  local -a commands=(%s)" % commands,
        "  local -a args=(${words[2,CURRENT-1]:#--no-journal})",
        "  if (( ${#args} == 0 )); then",
        "    if [[ $PREFIX == -* ]]; then",
        "      compadd -- --help --version --no-journal",
        "    else",
        "      _describe command commands",
        "    fi",
        "    return",
        "  fi",
        "  local key=$args[1] skip=1",
        "  case $key in",
    ]
    for command, subs in actions.items():
        out.append("  (%s)" % command)
        if command not in bare:
            out.append("    if (( ${#args} == 1 )); then compadd -- %s; return; fi" % " ".join(subs))
        out += [
            "    case $args[2] in (%s) key=\"$key $args[2]\"; skip=2 ;; esac" % "|".join(subs),
            "    ;;",
        ]
    out += [
        "  esac",
        "  local i=0",
        "  while (( i < skip )); do",
        "    (( i++ ))",
        "    while [[ $words[2] == --no-journal ]]; do shift words; (( CURRENT-- )); done",
        "    shift words; (( CURRENT-- ))",
        "  done",
        "  _lyrevane_parser $key",
        "}",
        "",
        "_lyrevane_tagger() {",
        "  _arguments -s '(- *)'{-h,--help}'[show the help]' '(- *)--version[show the version]' "
        "'*:file or folder:_lyrevane_songs'",
        "}",
        "",
        "case $service in",
        "  (lyrevane-tagger) _lyrevane_tagger \"$@\" ;;",
        "  (*) _lyrevane \"$@\" ;;",
        "esac",
        "",
    ]
    return "\n".join(out)


def fish_text(text):
    return first_sentence(text).replace("\\", "").replace("'", "\\'")


def fish_completion(cli):
    actions, bare = action_parsers(cli)
    out = [
        "# fish completion for lyrevane and lyrevane-tagger, made from their option tables.",
        "",
        "# The parser the command line has reached: \"ls\", \"album search\"..., or nothing before the command.",
        "function __lyrevane_parser",
        "    set -l args (commandline -opc)[2..-1]",
        "    set -l words",
        "    for a in $args",
        "        test \"$a\" = --no-journal; or set -a words $a",
        "    end",
        "    test (count $words) -gt 0; or return",
        "    switch $words[1]",
    ]
    for command, subs in actions.items():
        out += [
            "        case %s" % command,
            "            if test (count $words) -gt 1; and contains -- $words[2] %s" % " ".join(subs),
            "                echo \"$words[1] $words[2]\"",
            "                return",
            "            end",
        ]
        if command not in bare:
            out += ["            echo \"$words[1]\"", "            return"]
    out += [
        "    end",
        "    echo $words[1]",
        "end",
        "",
        "function __lyrevane_is",
        "    set -l parser (__lyrevane_parser)",
        "    test \"$parser\" = \"$argv\"",
        "end",
        "",
    ] + fish_songs_function(cli) + [
        "complete -c lyrevane -f",
        "complete -c lyrevane -n 'not __lyrevane_parser' -l help -s h -d 'Show the commands'",
        "complete -c lyrevane -n 'not __lyrevane_parser' -l version -d 'Show the version'",
        "complete -c lyrevane -l no-journal -d 'Record nothing in the undo journal'",
    ]
    for command in cli["Commands"]:
        out.append("complete -c lyrevane -n 'not __lyrevane_parser' -a %s -d '%s'"
                   % (command["Name"], fish_text(command["Summary"])))
    for command, subs in actions.items():
        for sub in subs:
            out.append("complete -c lyrevane -n '__lyrevane_is %s' -a %s" % (command, sub))
    for command, record in parsers(cli):
        condition = "-n '__lyrevane_is %s'" % record["Command"]
        for option in record["Options"]:
            parts = ["complete -c lyrevane", condition]
            for name in option["Names"]:
                parts.append(("-s %s" if len(name) == 1 else "-l %s") % name)
            if option.get("Value"):
                values = option_values(option)
                kind = value_kind(option)
                if values:
                    parts.append("-x -a '%s'" % " ".join(values))
                elif kind == "folder":
                    parts.append("-x -a '(__fish_complete_directories)'")
                elif kind == "file":
                    parts.append("-r -F")
                else:
                    parts.append("-x")
            parts.append("-d '%s'" % fish_text(option.get("Description", "")))
            out.append(" ".join(parts))
        arguments = record["Arguments"]
        words = argument_words(arguments[0]) if arguments else []
        if words:
            out.append("complete -c lyrevane %s -a '%s'" % (condition, " ".join(words)))
        kinds = {kind_of(a["Name"]) for a in arguments}
        if "song" in kinds:
            out.append("complete -c lyrevane %s -k -a '(__lyrevane_songs)'" % condition)
        elif "folder" in kinds:
            out.append("complete -c lyrevane %s -a '(__fish_complete_directories)'" % condition)
    return "\n".join(out + [""])


def fish_songs_function(cli):
    """Folders, audio files and cue sheets under the word being completed; each file fish loads has its copy."""
    return [
        "# Folders, audio files and cue sheets under the word being completed.",
        "function __lyrevane_songs",
        "    for path in (commandline -ct)*",
        "        if test -d $path",
        "            echo $path/",
        "        else if string match -qir '\\.(%s)$' -- $path" % song_pattern(cli),
        "            echo $path",
        "        end",
        "    end",
        "end",
        "",
    ]


def fish_tagger_completion(cli):
    """fish loads completions by the command's name: the window program has a file of its own."""
    out = ["# fish completion for lyrevane-tagger, made from its option tables.", ""] + fish_songs_function(cli)
    out += [
        "complete -c lyrevane-tagger -f",
        "complete -c lyrevane-tagger -s h -l help -d 'Show the help'",
        "complete -c lyrevane-tagger -l version -d 'Show the version'",
        "complete -c lyrevane-tagger -k -a '(__lyrevane_songs)'",
        "",
    ]
    return "\n".join(out)


# ---------------------------------------------------------------------------------------------------------


OUTPUTS = {
    "lyrevane.1": lambda cli, tagger: cli_manual(cli),
    "lyrevane-tagger.1": lambda cli, tagger: tagger_manual(tagger, cli),
    "lyrevane.bash": lambda cli, tagger: bash_completion(cli),
    "_lyrevane": lambda cli, tagger: zsh_completion(cli),
    "lyrevane.fish": lambda cli, tagger: fish_completion(cli),
    "lyrevane-tagger.fish": lambda cli, tagger: fish_tagger_completion(cli),
}


def check(cli, folder, sources=None):
    """Every command, action and option of the tables is in the manual page and each completion."""
    missing = []
    texts = {}
    for name in OUTPUTS:
        if os.path.exists(os.path.join(folder, name)):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                texts[name] = f.read()
    manual = texts["lyrevane.1"].replace("\\-", "-")
    for command, record in parsers(cli):
        for word in record["Command"].split(" "):
            for name in ("lyrevane.1", "lyrevane.bash", "_lyrevane", "lyrevane.fish"):
                if not re.search(r"\b%s\b" % re.escape(word), texts[name]):
                    missing.append("%s: %s" % (name, record["Command"]))
        for option in record["Options"]:
            for flag in option_flags(option):
                if not re.search(r"\\fB%s\\fR" % re.escape(flag), manual):
                    missing.append("lyrevane.1: %s %s" % (record["Command"], flag))
                bare = flag.lstrip("-")
                if flag not in texts["lyrevane.bash"] or flag not in texts["_lyrevane"]:
                    missing.append("bash/zsh: %s %s" % (record["Command"], flag))
                if not re.search(r"-[ls] %s\b" % re.escape(bare), texts["lyrevane.fish"]):
                    missing.append("lyrevane.fish: %s %s" % (record["Command"], flag))
            for value in option.get("Values", []):
                for name in ("lyrevane.bash", "_lyrevane", "lyrevane.fish"):
                    if value not in texts[name]:
                        missing.append("%s: %s --%s %s" % (name, record["Command"], option["Names"][0], value))
    for variable in cli["Environment"]:
        if variable["Name"] not in texts["lyrevane.1"]:
            missing.append("lyrevane.1: %s" % variable["Name"])
    if sources:
        # Every variable of the environment the sources read (by a quoted name) is in the manual.
        for root, _, files in os.walk(sources):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(root, name), encoding="utf-8") as f:
                        for variable in re.findall(r'"(LYREVANE_[A-Z0-9_]+)"', f.read()):
                            if variable not in texts["lyrevane.1"]:
                                missing.append("lyrevane.1: %s (read in %s)" % (variable, name))
    for line in missing:
        print("missing from %s" % line, file=sys.stderr)
    return not missing


def describe(program):
    """What a program prints for --describe-command-line, run with a settings folder of its own."""
    with tempfile.TemporaryDirectory() as home:
        environment = dict(os.environ, XDG_CONFIG_HOME=home, QT_QPA_PLATFORM="offscreen")
        text = subprocess.run([program, "--describe-command-line"], env=environment, check=True,
                              stdout=subprocess.PIPE).stdout
    return json.loads(text.decode("utf-8"))


def write(folder, name, text):
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write(text)
    if name.endswith(".1"):
        # Manual pages go compressed, the same bytes every build.
        with open(os.path.join(folder, name + ".gz"), "wb") as raw:
            with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as f:
                f.write(text.encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lyrevane", required=True, help="the lyrevane program")
    parser.add_argument("--tagger", help="the lyrevane-tagger program, when it was built")
    parser.add_argument("--out", required=True)
    parser.add_argument("--check", action="store_true",
                        help="check that the outputs in --out name every command and option")
    parser.add_argument("--sources", help="with --check: the src folder, whose environment variables the manual "
                                          "must name")
    options = parser.parse_args()
    cli = describe(options.lyrevane)
    if options.check:
        return 0 if check(cli, options.out, options.sources) else 1
    os.makedirs(options.out, exist_ok=True)
    tagger = describe(options.tagger) if options.tagger else None
    for name, make in OUTPUTS.items():
        if tagger is None and name.startswith("lyrevane-tagger"):
            continue
        write(options.out, name, make(cli, tagger))
    return 0


if __name__ == "__main__":
    sys.exit(main())

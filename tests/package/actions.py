#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every « Convertir avec Lumivance » action and launcher action of the
# installed package the way its file manager or launcher runs it, on a
# selection of awkward names, and checks that the program is handed exactly
# those names. usage: actions.py RECORD_DIR SELECTION_DIR
import configparser
import os
import shlex
import subprocess
import sys
import xml.etree.ElementTree as ET

record_dir, selection_dir = sys.argv[1], sys.argv[2]
names = sorted(os.listdir(selection_dir))
files = [os.path.join(selection_dir, n) for n in names]
failures = []


def desktop_exec_argv(exec_line, selection):
    """A desktop entry's Exec split by the desktop-entry quoting rules (double
    quotes, backslash escapes inside them), %F replaced by one argument per
    file and %f by the first."""
    argv, word, quoted, i, has_word = [], "", False, 0, False
    while i < len(exec_line):
        c = exec_line[i]
        if quoted:
            if c == "\\" and i + 1 < len(exec_line) and exec_line[i + 1] in '"`$\\':
                word += exec_line[i + 1]
                i += 1
            elif c == '"':
                quoted = False
            else:
                word += c
        elif c == '"':
            quoted, has_word = True, True
        elif c == " ":
            if has_word or word:
                argv.append(word)
            word, has_word = "", False
        else:
            word += c
        i += 1
    if has_word or word:
        argv.append(word)
    out = []
    for a in argv:
        if a in ("%F", "%U"):
            out.extend(selection)
        elif a in ("%f", "%u"):
            out.extend(selection[:1])
        else:
            out.append(a)
    return out


def shell_template_argv(command, selection):
    """Thunar and Nemo: each file shell-quoted into the command, then the
    line split as a shell would (they parse it with g_shell_parse_argv)."""
    quoted = " ".join(shlex.quote(f) for f in selection)
    return shlex.split(command.replace("%F", quoted))


def recorded(program):
    path = os.path.join(record_dir, program)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return [a.decode() for a in data.split(b"\0")[:-1]]


def check(label, argv, program, expected, cwd=None):
    result = subprocess.run(argv, cwd=cwd, capture_output=True, text=True)
    got = recorded(program)
    if got != expected:
        failures.append(f"{label}: {program} a reçu {got!r} au lieu de {expected!r} ({result.stderr.strip()})")
    else:
        print(f"ok  {label}")


def entry(path, group):
    parser = configparser.RawConfigParser(strict=True, interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    if group not in parser:
        failures.append(f"{path}: groupe [{group}] absent")
        return {}
    return parser[group]


batch = ["--batch", "--"] + files
share = "/usr/share"

# The launcher's own actions.
desktop = f"{share}/applications/lumivance.desktop"
main = entry(desktop, "Desktop Entry")
for action in [a for a in main.get("Actions", "").split(";") if a]:
    group = entry(desktop, f"Desktop Action {action}")
    argv = desktop_exec_argv(group["Exec"], files)
    if argv[0] == "lumivance":
        check(f"lanceur {action}", argv, "lumivance", batch)
    elif argv[0] == "lumivance-preset":
        preset = group["Name"].split(" : ", 1)[1]  # « Convertir : Archive sans perte »
        check(f"lanceur {action}", argv, "lumivance-preset", [preset] + files)
    else:
        failures.append(f"{desktop}: action {action} lance {argv[0]}")
check("lanceur (fichiers)", desktop_exec_argv(main["Exec"], files), "lumivance", ["--"] + files)

# Dolphin: a service menu.
dolphin = f"{share}/kio/servicemenus/lumivance-convertir.desktop"
d = entry(dolphin, "Desktop Entry")
if d.get("Type") != "Service" or "KonqPopupMenu/Plugin" not in d.get("X-KDE-ServiceTypes", ""):
    failures.append(f"{dolphin}: pas un menu de service")
act = entry(dolphin, "Desktop Action convertir")
if act.get("Name") != "Convertir avec Lumivance":
    failures.append(f"{dolphin}: nom {act.get('Name')!r}")
check("Dolphin", desktop_exec_argv(act["Exec"], files), "lumivance", batch)

# Caja: a caja-actions (file-manager actions) entry with one profile.
caja = f"{share}/file-manager/actions/lumivance-convertir.desktop"
c = entry(caja, "Desktop Entry")
if c.get("Type") != "Action" or c.get("Name") != "Convertir avec Lumivance":
    failures.append(f"{caja}: pas une action nommée « Convertir avec Lumivance »")
profile = [p for p in c.get("Profiles", "").split(";") if p][0]
check("Caja", desktop_exec_argv(entry(caja, f"X-Action-Profile {profile}")["Exec"], files), "lumivance", batch)

# Nemo: a .nemo_action.
nemo = f"{share}/nemo/actions/lumivance-convertir.nemo_action"
n = entry(nemo, "Nemo Action")
if n.get("Name") != "Convertir avec Lumivance" or n.get("Selection") != "notnone":
    failures.append(f"{nemo}: nom ou sélection inattendus")
check("Nemo", shell_template_argv(n["Exec"], files), "lumivance", batch)

# Thunar: the custom action the user imports.
thunar = f"{share}/lumivance/thunar/uca.xml"
action = ET.parse(thunar).getroot().find("action")
if action.findtext("name") != "Convertir avec Lumivance":
    failures.append(f"{thunar}: nom {action.findtext('name')!r}")
check("Thunar", shell_template_argv(action.findtext("command"), files), "lumivance", batch)

# Nautilus: the script, run in the shown folder with the selected names.
script = f"{share}/lumivance/nautilus-scripts/Convertir avec Lumivance"
check("Nautilus", [script] + names, "lumivance", ["--batch", "--"] + names, cwd=selection_dir)

# The preset helper, when the package has the preset actions, hands the
# names to the converter after "--".
if os.path.exists("/usr/bin/lumivance-preset"):
    check("lumivance-preset", ["/usr/bin/lumivance-preset", "Archive sans perte"] + files, "lumivance-convert",
          ["--preset", "Archive sans perte", "--"] + files)

for f in failures:
    print("ÉCHEC " + f, file=sys.stderr)
sys.exit(1 if failures else 0)

"""Checks that the manual page describes every subcommand and option the command lists.

    check_man_page.py TALVORN_COMMAND MAN_PAGE

The subcommands come from `talvorn --help`, their long options from `talvorn COMMAND --help`;
each subcommand needs a .SS section of its own that names each of its options.
"""

import re
import subprocess
import sys


def help_text(command, *args):
    return subprocess.run([command, *args, "--help"], capture_output=True, text=True,
                          check=True, timeout=30).stdout


def subcommands(command):
    text = help_text(command)
    listed = text.split("Subcommands:", 1)[1]
    # A description that wraps goes on in its column, further in than the names.
    return [line.split()[0] for line in listed.splitlines() if re.match(r"  \S", line)]


def long_options(text):
    options = set(re.findall(r"^  (?:-\w,)?(--[\w-]+)", text, re.MULTILINE))
    return sorted(options - {"--help"})


def sections(page):
    """The text of each .SS section, roff hyphens read as plain ones."""
    found = {}
    name = None
    for line in page.splitlines():
        if line.startswith((".SS ", ".SH ")):
            name = line[4:].strip().strip('"') if line.startswith(".SS ") else None
            if name is not None:
                found[name] = ""
        elif name is not None:
            found[name] += line.replace("\\-", "-") + "\n"
    return found


def main(command, man_page):
    with open(man_page, encoding="utf-8") as file:
        page = file.read()
    described = sections(page)
    missing = []
    for option in long_options(help_text(command)):
        if option not in page.replace("\\-", "-"):
            missing.append(f"the option {option} of talvorn")
    for name in subcommands(command):
        if name not in described:
            missing.append(f"a '.SS {name}' section for talvorn {name}")
            continue
        for option in long_options(help_text(command, name)):
            if not re.search(re.escape(option) + r"(?![\w-])", described[name]):
                missing.append(f"the option {option} in the '.SS {name}' section")
    if missing:
        print(f"the manual page lacks (add it to man/talvorn.1.in):\n  " + "\n  ".join(missing))
        return 1
    print(f"{man_page} describes all {len(described)} subcommands and their options")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

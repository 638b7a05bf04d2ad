"""Builds and runs the README's C, C++ and Python examples against an installed talvorn, and
checks that each prints exactly the output the README shows after it.

    readme_examples.py README PREFIX PYTHON_SITE WORK_DIR

An example is a fenced block after an `<!-- example LANG -->` line (c, cpp, cmake, python); the
next block after an `<!-- output -->` line is what the example before it prints.
"""

import os
import pathlib
import re
import subprocess
import sys

MARKER = re.compile(r"<!-- (example (\w+)|output) -->\n```\w*\n(.*?)```", re.DOTALL)


def examples(readme):
    """(language, code, expected output) of every example that shows its output."""
    found, blocks = [], {}
    for match in MARKER.finditer(readme):
        if match.group(2):
            blocks[match.group(2)] = match.group(3)
        else:
            language = "cpp" if "cpp" in blocks else next(iter(blocks))
            found.append((language, blocks, match.group(3)))
            blocks = {}
    return found


def run(command, **options):
    done = subprocess.run(command, capture_output=True, text=True, timeout=300, **options)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(map(str, command))} failed:\n{done.stdout}{done.stderr}")
    return done.stdout


def library_dirs(prefix):
    pc = next(pathlib.Path(prefix).rglob("talvorn.pc"))
    return pc.parent, pc.parent.parent


def build_and_run(language, blocks, prefix, site, work):
    pcdir, libdir = library_dirs(prefix)
    env = dict(os.environ, PKG_CONFIG_PATH=str(pcdir), LD_LIBRARY_PATH=str(libdir),
               PYTHONPATH=site, PYTHONDONTWRITEBYTECODE="1")
    work.mkdir(parents=True, exist_ok=True)
    if language == "c":
        (work / "move.c").write_text(blocks["c"])
        flags = run(["pkg-config", "--cflags", "--libs", "talvorn"], env=env).split()
        run(["cc", "-std=c11", "-Wall", "-Werror", str(work / "move.c"), *flags, "-o",
             str(work / "move")], env=env)
        return run([str(work / "move")], env=env)
    if language == "cpp":
        (work / "move.cpp").write_text(blocks["cpp"])
        (work / "CMakeLists.txt").write_text(blocks["cmake"])
        run(["cmake", "-S", str(work), "-B", str(work / "build"), f"-DCMAKE_PREFIX_PATH={prefix}",
             "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"], env=env)
        run(["cmake", "--build", str(work / "build")], env=env)
        return run([str(work / "build" / "move")], env=env)
    if language == "python":
        (work / "move.py").write_text(blocks["python"])
        return run(["/usr/bin/python3", str(work / "move.py")], env=env, cwd=work)
    raise SystemExit(f"no way to run a {language} example")


def main(readme_path, prefix, site, work_dir):
    readme = pathlib.Path(readme_path).read_text(encoding="utf-8")
    found = examples(readme)
    languages = sorted(language for language, _, _ in found)
    if languages != ["c", "cpp", "python"]:
        raise SystemExit(f"{readme_path}: expected a C, a C++ and a Python example, found {languages}")
    failed = False
    for language, blocks, expected in found:
        actual = build_and_run(language, blocks, prefix, site, pathlib.Path(work_dir) / language)
        if actual != expected:
            print(f"the README's {language} example printed:\n{actual}instead of:\n{expected}")
            failed = True
        else:
            print(f"the README's {language} example prints what the README shows")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

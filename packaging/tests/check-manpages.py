#!/usr/bin/env python3
"""Every option a program accepts is in its manual page.

The options are read from what the program itself prints for "--help" (its usage text, which
lists what its parser takes); the page is read as man renders it, and must render without a
warning.
    check-manpages.py PROGRAM_DIR MAN_DIR WORK_DIR
"""
import os
import re
import subprocess
import sys

PROGRAMS = ["Orvex", "Orvex_capp", "Orvex_comreg", "VelService", "VelAgent", "Calvern"]

# An option as a usage writes it: "-x", "--long", "-key=", "/A", or the "\?" "\h" help forms,
# standing after a blank, "[", "(", "|" or "," (so "T-SQL" or a "- text" separator is none).
OPTION = re.compile(r'(?:(?<=^)|(?<=[\s\[(|,]))(--?[A-Za-z][A-Za-z0-9-]*=?|/[A-Za-z]\b|\\[?h])')


def usage_options(program, work):
    env = {"PATH": "/usr/bin:/bin", "HOME": work, "XDG_CONFIG_HOME": work + "/config",
           "XDG_DATA_HOME": work + "/data", "XDG_RUNTIME_DIR": work, "ORVEX_COMMON_DATA_DIR": work + "/common",
           "ORVEX_MACHINE_KEY_FILE": work + "/machine.key", "LC_ALL": "C.UTF-8"}
    run = subprocess.run([program, "--help"], env=env, cwd=work, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=60)
    text = run.stdout + run.stderr
    if "Usage" not in text:
        raise SystemExit(f"FAIL: {program} --help printed no usage (exit {run.returncode}):\n{text}")
    return sorted(set(OPTION.findall(text))), text


def rendered_page(page):
    env = dict(os.environ, LC_ALL="C", MANWIDTH="250")
    run = subprocess.run(["man", "--warnings", "-l", page], env=env, capture_output=True, text=True, timeout=60)
    if run.returncode != 0 or run.stderr.strip():
        raise SystemExit(f"FAIL: {page} does not render cleanly:\n{run.stderr}")
    # Overstrikes (bold, underline) off: what a reader sees.
    return re.sub(r".\x08", "", run.stdout)


def main():
    programs, man, work = (os.path.abspath(a) for a in sys.argv[1:4])
    os.makedirs(work, exist_ok=True)
    failures = []
    for name in PROGRAMS:
        options, usage = usage_options(os.path.join(programs, name), work)
        # Every program answers these two; a usage that forgot them must not hide that.
        for standard in ("--help", "--version") if name != "Orvex_capp" else ("--help",):
            if standard not in options:
                failures.append(f"{name}: its usage does not list {standard}:\n{usage}")
        page = rendered_page(os.path.join(man, name + ".1"))
        if not re.search(r"^NAME\n\s+" + re.escape(name) + r" - ", page, re.M):
            failures.append(f"{name}.1: its NAME section does not name {name}")
        for section in ("SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "SEE ALSO"):
            if not re.search("^" + section + "$", page, re.M):
                failures.append(f"{name}.1 has no {section} section")
        for option in options:
            if not re.search(r"(?<![A-Za-z0-9-])" + re.escape(option) + (r"" if option.endswith("=") else r"(?![A-Za-z0-9-])"), page):
                failures.append(f"{name}: the option {option} of its usage is not in its manual page")
        print(f"{name}: {len(options)} options, all in the page" if not failures else f"{name}: checked")
    if failures:
        print("\n".join("FAIL: " + f for f in failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

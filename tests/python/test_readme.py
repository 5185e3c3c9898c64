#!/usr/bin/env python3
"""Every shell command of the README runs, as a user who followed its "Set up" runs it: in a
scratch copy of the repository whose build/ is the build under test, with no orvanto-cli on
the PATH.

A fenced block tagged `console` holds commands after "$ " and what they print after them
(compared, when the block shows it); one tagged `sh` holds commands only. A block that must
not run here (it installs system packages, or builds the whole tree again) is preceded by
the line

    <!-- readme-test: skip WHY -->

Blocks of other kinds (no tag, json, python) are not commands.

    ORVANTO_BUILD=build python3 tests/python/test_readme.py
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("ORVANTO_BUILD", os.path.join(SOURCE, "build")))
README = os.path.join(SOURCE, "README.md")
SHELL_TAGS = ("console", "sh")
SKIP = re.compile(r"^<!-- readme-test: skip (.+) -->$")


class Block:
    def __init__(self, line, tag, lines, skip):
        self.line = line  # of the opening fence, from 1
        self.tag = tag
        self.lines = lines
        self.skip = skip  # why it is not run, or None

    def commands(self):
        """(command, expected output or None) in the block's order."""
        if self.tag == "sh":
            joined = "\n".join(self.lines).replace("\\\n", "")
            return [(line, None) for line in joined.split("\n")
                    if line.strip() and not line.lstrip().startswith("#")]
        commands = []
        for line in self.lines:
            if line.startswith("$ "):
                commands.append([line[2:], []])
            elif commands:
                commands[-1][1].append(line.rstrip())
        return [(command, "\n".join(output) if output else None) for command, output in commands]


def read_blocks(path):
    blocks = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    previous = ""
    while i < len(lines):
        fence = re.match(r"^```(\S*)", lines[i])
        if not fence:
            if lines[i].strip():
                previous = lines[i].strip()
            i += 1
            continue
        start = i
        i += 1
        body = []
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        skip = SKIP.match(previous)
        blocks.append(Block(start + 1, fence.group(1), body, skip.group(1) if skip else None))
        previous = ""
        i += 1
    return blocks


def path_without_orvanto():
    """The PATH without any folder that holds an orvanto program: a user's after "Set up"."""
    folders = [folder for folder in os.environ.get("PATH", "").split(os.pathsep)
               if folder and not any(os.path.exists(os.path.join(folder, name))
                                     for name in ("orvanto-cli", "orvanto"))]
    return os.pathsep.join(folders)


def program_packages():
    run = subprocess.run([os.path.join(SOURCE, "scripts", "packages.sh"), "programs"],
                         stdout=subprocess.PIPE, text=True, check=True)
    return run.stdout.split()


class Readme(unittest.TestCase):
    def setUp(self):
        self.blocks = read_blocks(README)

    def test_blocks_with_prompts_are_tagged_as_commands(self):
        for block in self.blocks:
            if block.tag not in SHELL_TAGS:
                self.assertFalse(any(line.startswith("$ ") for line in block.lines),
                                 "README line %d: a block with '$ ' commands is tagged "
                                 "'%s', not console" % (block.line, block.tag))

    def test_few_blocks_are_skipped(self):
        skipped = [block for block in self.blocks if block.skip]
        for block in skipped:
            print("README line %d not run: %s" % (block.line, block.skip))
        # What is skipped must say why, and stay the exception.
        self.assertLessEqual(len(skipped), 3, [block.line for block in skipped])

    def test_install_section_names_the_programs_packages(self):
        commands = [command for block in self.blocks if block.tag in SHELL_TAGS
                    for command, _ in block.commands() if "apt-get install" in command]
        self.assertEqual(len(commands), 1, commands)
        named = [word for word in commands[0].split()[commands[0].split().index("install") + 1:]
                 if not word.startswith("-")]
        self.assertEqual(named, program_packages())

    def test_every_command_runs(self):
        environment = dict(os.environ, PATH=path_without_orvanto(), LC_ALL="C.UTF-8")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            environment.pop(name, None)
        with tempfile.TemporaryDirectory() as top:
            copy = os.path.join(top, "orvanto")
            shutil.copytree(SOURCE, copy, symlinks=True, ignore=lambda folder, names: [
                name for name in names
                if folder == SOURCE and (name.startswith("build") or name == ".git")
                or folder == os.path.join(SOURCE, "bench") and name in ("data", "out")])
            os.symlink(BUILD, os.path.join(copy, "build"))
            ran = 0
            for block in self.blocks:
                if block.tag not in SHELL_TAGS or block.skip:
                    continue
                for command, expected in block.commands():
                    where = "README line %d: %s" % (block.line, command)
                    run = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=copy,
                                         env=environment, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True, timeout=600)
                    self.assertEqual(run.returncode, 0,
                                     "%s\nexit %d\n%s%s" % (where, run.returncode, run.stdout,
                                                            run.stderr))
                    if expected is not None:
                        self.assertEqual(run.stdout.rstrip("\n"), expected, where)
                    ran += 1
            print("%d README commands ran" % ran)
            self.assertGreater(ran, 0)


if __name__ == "__main__":
    unittest.main()

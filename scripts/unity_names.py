#!/usr/bin/env python3
"""Fails when two sources of one unity batch set share a file-local name.

A unity build compiles a target's sources together, so a helper in one
file's anonymous namespace (or a static one) meets a helper of the same
name in another: a redefinition at best, at worst an overload that a call
in the other file silently picks. Such sources belong in
cmake/unity_apart.txt, or their helpers get names of their own. A
`using namespace` outside a function reaches every source batched after it,
where it can change what an unqualified name finds, so it fails too (the
literal suffixes of std::*_literals excepted). The same alias or
using-declaration in two files is harmless.

Usage: unity_names.py <build dir>
"""
import collections
import glob
import re
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Macros and names that may repeat harmlessly.
# The folders whose using-directives are checked: the native folders' were
# batched before this check and are still to be looked at.
DIRECTIVES_CHECKED = ("ui/",)
IGNORED = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "INSTANTIATE_TEST_SUITE_P", "MATCHER", "MATCHER_P",
           "BENCHMARK", "Q_OBJECT", "operator", "if", "for", "while", "return", "namespace", "main", "fs"}
NAME = re.compile(r"^(?:template\s*<.*>\s*)?(?:(?:static|inline|constexpr|const|struct|class|enum|using|extern|"
                  r"thread_local)\s+)*(?:[\w:<>,\*&\s]+?\s+)?[\*&]*(\w+)\s*(?:\(|\[|=|\{|;|:(?!:))")

# A class is named by the word after its keyword, whatever bases follow.
TYPE = re.compile(r"^(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+(?:alignas\(\w+\)\s+)?"
                  r"(\w+)\b(?!::)")


def file_locals(path):
    """The file-local names of <path>, each with its declaration where two
    equal declarations are harmless (aliases), and its leaking using-directives."""
    names = {}
    directives = []
    anonymous = False
    for line in open(path, errors="replace").read().split("\n"):
        if re.match(r"^namespace\s*\{", line):
            anonymous = True
            continue
        if anonymous and re.match(r"^\}\s*//\s*namespace\s*$", line):
            anonymous = False
            continue
        directive = re.match(r"^using\s+namespace\s+([\w:]+)\s*;", line)
        if directive:
            if not directive.group(1).endswith("literals"):
                directives.append(directive.group(1))
            continue
        if not line or line[0] in " \t}#/":
            continue
        if not anonymous and not line.startswith("static "):
            continue
        if line.startswith(("public", "private", "protected", "case", "default")):
            continue
        alias = re.match(r"^using\s+(\w+)\s*=\s*(.*?);", line) or re.match(r"^using\s+(([\w:]+::)?(\w+))\s*;", line)
        if alias and alias.re.groups == 2:
            names[alias.group(1)] = re.sub(r"\s+", "", alias.group(2))
            continue
        if alias:
            names[alias.group(3)] = alias.group(1)
            continue
        m = TYPE.match(line) or NAME.match(line)
        if m and m.group(1) not in IGNORED:
            names[m.group(1)] = None
    return names, directives


def main():
    targets = collections.defaultdict(list)
    for batch in sorted(glob.glob(sys.argv[1] + "/**/Unity/unity_*_cxx.cxx", recursive=True)):
        target = batch.split("/CMakeFiles/")[-1].split(".dir")[0]
        targets[target] += re.findall(r'#include "([^"]+\.cpp)"', open(batch).read())
    clashes = 0
    for target, sources in sorted(targets.items()):
        seen = {}
        for source in sources:
            names, directives = file_locals(source)
            checked = len(sources) > 1 and source.startswith(tuple(f"{ROOT}/{d}" for d in DIRECTIVES_CHECKED))
            for namespace in directives if checked else []:
                print(f"{target}: 'using namespace {namespace}' in {source} reaches the sources batched after it")
                clashes += 1
            for name, declaration in sorted(names.items()):
                if name in seen and seen[name][0] != source and (declaration is None or declaration != seen[name][1]):
                    print(f"{target}: '{name}' is file-local in {seen[name][0]} and {source}")
                    clashes += 1
                seen.setdefault(name, (source, declaration))
    print(f"{len(targets)} unity targets, {clashes} shared file-local names")
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main())

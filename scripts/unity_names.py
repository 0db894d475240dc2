#!/usr/bin/env python3
"""Fails when two sources of one unity batch set share a file-local name.

A unity build compiles a target's sources together, so a helper in one
file's anonymous namespace (or a static one) meets a helper of the same
name in another: a redefinition at best, at worst an overload that a call
in the other file silently picks. Such sources belong in
cmake/unity_apart.txt, or their helpers get names of their own.

Usage: unity_names.py <build dir>
"""
import collections
import glob
import re
import sys

# Macros and names that may repeat harmlessly.
IGNORED = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "INSTANTIATE_TEST_SUITE_P", "MATCHER", "MATCHER_P",
           "BENCHMARK", "Q_OBJECT", "operator", "if", "for", "while", "return", "namespace", "main", "fs"}
NAME = re.compile(r"^(?:template\s*<.*>\s*)?(?:(?:static|inline|constexpr|const|struct|class|enum|using|extern|"
                  r"thread_local)\s+)*(?:[\w:<>,\*&\s]+?\s+)?[\*&]*(\w+)\s*(?:\(|\[|=|\{|;|:(?!:))")


def file_locals(path):
    names = set()
    anonymous = False
    for line in open(path, errors="replace").read().split("\n"):
        if re.match(r"^namespace\s*\{", line):
            anonymous = True
            continue
        if anonymous and re.match(r"^\}\s*//\s*namespace\s*$", line):
            anonymous = False
            continue
        if not line or line[0] in " \t}#/":
            continue
        if not anonymous and not line.startswith("static "):
            continue
        if line.startswith(("public", "private", "protected", "case", "default")):
            continue
        m = NAME.match(line)
        if m and m.group(1) not in IGNORED:
            names.add(m.group(1))
    return names


def main():
    targets = collections.defaultdict(list)
    for batch in sorted(glob.glob(sys.argv[1] + "/**/Unity/unity_*_cxx.cxx", recursive=True)):
        target = batch.split("/CMakeFiles/")[-1].split(".dir")[0]
        targets[target] += re.findall(r'#include "([^"]+\.cpp)"', open(batch).read())
    clashes = 0
    for target, sources in sorted(targets.items()):
        seen = {}
        for source in sources:
            for name in sorted(file_locals(source)):
                if name in seen and seen[name] != source:
                    print(f"{target}: '{name}' is file-local in {seen[name]} and {source}")
                    clashes += 1
                seen.setdefault(name, source)
    print(f"{len(targets)} unity targets, {clashes} shared file-local names")
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main())

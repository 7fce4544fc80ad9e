#!/usr/bin/env python3
"""The include graph of the interpreter against its layers.

    check_includes.py ROOT TABLE     checks the tree at ROOT
    check_includes.py --self-test    checks the checker on small trees

Reads every #include "folder/file" of the C++ sources under ROOT/src (one
layer per subsystem folder) and of the layer folders beside it (casemap,
web, kernel, fuzz), and fails on an include into a higher layer that TABLE
does not list, on an include of a folder that no layer names, and on a
listed include that the sources no longer make.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc')


def read_table(path):
    """The layer of each folder name, and the listed upward includes."""
    rank, allowed = {}, set()
    for number, line in enumerate(open(path, encoding='utf-8'), 1):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        words = line.split()
        if words[0] == 'layer' and len(words) > 1:
            level = len(set(rank.values()))
            for folder in words[1:]:
                rank[folder] = level
        elif words[0] == 'up' and len(words) == 4 and words[2] == '->':
            allowed.add((words[1], words[3]))
        else:
            sys.exit(f'{path}:{number}: not a layer or up line: {line}')
    return rank, allowed


def sources(root, rank):
    """(layer folder, path relative to its layer root, file path) of every
    source file: src/<folder>/... is named <folder>/..., a folder beside src
    by its own path."""
    for folder in rank:
        for base in (os.path.join(root, 'src'), root):
            top = os.path.join(base, folder)
            if os.path.isfile(top) and top.endswith(SOURCE_SUFFIXES):
                yield folder, folder, top
                break
            if os.path.isdir(top):
                for directory, _, names in os.walk(top):
                    for name in sorted(names):
                        if name.endswith(SOURCE_SUFFIXES):
                            path = os.path.join(directory, name)
                            yield folder, os.path.relpath(path, base), path
                break


def check(root, table):
    """The faults found, one text each."""
    rank, allowed = read_table(table)
    faults, used = [], set()
    files = includes = 0
    for folder, name, path in sources(root, rank):
        files += 1
        for number, line in enumerate(open(path, encoding='utf-8', errors='replace'), 1):
            match = INCLUDE.match(line)
            if not match or '/' not in match.group(1):
                continue  # a system header, or one of the file's own folder
            includes += 1
            target = match.group(1)
            to = target.split('/')[0]
            if to == folder:
                continue
            if to not in rank:
                if os.path.exists(os.path.join(root, 'src', to)) or os.path.isdir(os.path.join(root, to)):
                    faults.append(f'{name}:{number}: includes {target} from {to}/, which no layer names')
                continue  # a library's header (readline/readline.h, unicode/...)
            if rank[to] < rank[folder]:
                continue
            if (name, target) in allowed:
                used.add((name, target))
                continue
            direction = 'its own layer' if rank[to] == rank[folder] else 'a higher layer'
            faults.append(f'{name}:{number}: includes {target}, {direction}, and {table} does not list it')
    for name, target in sorted(allowed - used):
        faults.append(f'{table}: lists {name} -> {target}, which no longer goes up (drop the line)')
    return faults, files, includes


def self_test():
    """The checker on trees made for it: each must give the faults named."""
    table = 'layer base\nlayer store\nlayer eval\nlayer web\nup store/a.cpp -> eval/e.h\n'
    trees = [
        ('down and listed includes pass',
         {'src/base/b.h': '', 'src/store/a.cpp': '#include "base/b.h"\n#include "eval/e.h"\n',
          'src/eval/e.h': '#include <cstdio>\n#include "store/s.h"\n', 'src/store/s.h': '',
          'web/glue.cpp': '#include "eval/e.h"\n'}, []),
        ('an unlisted include going up fails',
         {'src/store/a.cpp': '#include "eval/e.h"\n', 'src/store/s.h': '  #  include "eval/e.h"\n',
          'src/eval/e.h': ''}, ['store/s.h:1: includes eval/e.h, a higher layer']),
        ('the core may not include the programs around it',
         {'src/store/a.cpp': '#include "eval/e.h"\n', 'src/eval/e.cpp': '#include "web/w.h"\n',
          'web/w.h': ''}, ['eval/e.cpp:1: includes web/w.h, a higher layer']),
        ('a folder that no layer names fails',
         {'src/store/a.cpp': '#include "eval/e.h"\n#include "extra/x.h"\n', 'src/extra/x.h': ''},
         ['store/a.cpp:2: includes extra/x.h from extra/, which no layer names']),
        ('a listed include that is gone fails',
         {'src/store/a.cpp': '#include "base/b.h"\n'},
         ['lists store/a.cpp -> eval/e.h, which no longer goes up']),
    ]
    failed = 0
    with tempfile.TemporaryDirectory() as root:
        table_path = os.path.join(root, 'table.txt')
        with open(table_path, 'w') as f:
            f.write(table)
        for title, files, expected in trees:
            tree = os.path.join(root, str(trees.index((title, files, expected))))
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
                with open(os.path.join(tree, name), 'w') as f:
                    f.write(text)
            faults = check(tree, table_path)[0]
            ok = len(faults) == len(expected) and all(
                any(e in fault for fault in faults) for e in expected)
            print(('ok    ' if ok else 'FAIL  ') + title)
            if not ok:
                failed += 1
                print('      expected:', expected, '\n      got:', faults)
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    faults, files, includes = check(sys.argv[1], sys.argv[2])
    if files == 0:
        sys.exit(f'no sources found under {sys.argv[1]}')
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} include(s) against the layers; see the Layout section of README.md')
        return 1
    print(f'{includes} includes of {files} files: each goes down a layer or is listed')
    return 0


if __name__ == '__main__':
    sys.exit(main())

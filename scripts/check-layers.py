#!/usr/bin/env python3
"""Checks that the program's directories include one another one way only.

    fenrix <- core <- access <- nodelist <- compose <- lists <- reminders
           <- widgets <- compose/ui, lists/ui, nodelist/ui <- reminders/ui <- app
    external (control socket, tools) sits on access: core <- access <- external
    query (searching messages) sits on lists, query/ui beside the other ui/
    search_index (the full-text index) sits on query: it narrows the query walk

A file may include headers of its own directory and of the layers below it;
compose/ui, lists/ui and nodelist/ui do not include each other. Helpers in ruxo/testing/
count as the headers they include. The plain C++ layers (core, access,
compose, lists) include no Qt header at all. Prints each offending include
and exits 1 when there is one.
"""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
RUXO = os.path.join(ROOT, 'ruxo')

RANK = {
    'fenrix': 0, 'core': 1, 'access': 2, 'external': 2.5, 'nodelist': 2.5, 'rexx': 2.5,
    'compose': 3, 'lists': 4, 'query': 4.5, 'reminders': 4.5,
    # The search index narrows the query layer's walk with its matcher.
    'search_index': 4.75, 'widgets': 5, 'compose/ui': 6,
    'lists/ui': 6, 'nodelist/ui': 6, 'settings/ui': 6, 'query/ui': 6,
    # The reminder windows draw and drag entries as the message list does.
    'reminders/ui': 6.5,
    'app': 7,
}
PLAIN = {'core', 'access', 'external', 'nodelist', 'rexx', 'compose', 'lists', 'query', 'reminders',
         'search_index'}
# Tools and benchmarks sit on top of what they name.
EXTRA = {'tools/ruxo-prf.cpp': 'core', 'tools/ruxo-pipe.cpp': 'external', 'tools/ruxo-demo.cpp': 'app',
         'tools/ruxo-soak.cpp': 'app',
         'bench': 'lists',
         # The editor benchmark types into the message window.
         'bench/editor_bench.cpp': 'compose/ui',
         # The search benchmark runs the query layer's walk.
         'bench/query_bench.cpp': 'query',
         'bench/search_index_bench.cpp': 'search_index'}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


def layer_of_path(rel):
    """Layer of a file given by its path below ruxo/ (None for testing/)."""
    if rel.startswith('testing/'):
        return None
    for name in ('compose/ui', 'lists/ui', 'nodelist/ui', 'settings/ui', 'reminders/ui',
                 'query/ui'):
        if rel.startswith(name + '/'):
            return name
    top = rel.split('/', 1)[0]
    return top if top in RANK else None


def includes(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return INCLUDE.findall(f.read())


def project_headers(path, seen=None):
    """(header, via) pairs a file includes, looking through testing/ helpers."""
    seen = set() if seen is None else seen
    out = []
    for kind, name in includes(path):
        if kind == '<':
            if name.startswith('Q'):
                out.append(('<Qt>', name))
            continue
        if name == 'fenrix32.h':
            out.append(('fenrix', name))
            continue
        full = os.path.join(RUXO, name)
        if not os.path.exists(full):
            continue
        if name.startswith('testing/'):
            if name not in seen:
                seen.add(name)
                out.extend(project_headers(full, seen))
            continue
        out.append((layer_of_path(name), name))
    return out


def allowed(own, other):
    if other == own or other == 'fenrix':
        return True
    if own is None or other is None:
        return True
    if RANK[other] >= RANK[own]:
        return False
    return True


def main():
    bad = []
    files = []
    for dp, _, names in os.walk(RUXO):
        for n in names:
            if n.endswith(('.cpp', '.h')):
                files.append(os.path.relpath(os.path.join(dp, n), RUXO))
    for rel in sorted(files):
        own = EXTRA.get(rel) or layer_of_path(rel)
        if own is None:
            continue
        for other, name in project_headers(os.path.join(RUXO, rel)):
            if other == '<Qt>':
                if own in PLAIN:
                    bad.append(f'ruxo/{rel}: Qt header <{name}> in a plain C++ layer ({own})')
                continue
            if not allowed(own, other):
                bad.append(f'ruxo/{rel}: includes "{name}" ({other}) from {own}')
    bench = os.path.join(ROOT, 'bench')
    for n in sorted(os.listdir(bench)):
        if n.endswith('.cpp'):
            for other, name in project_headers(os.path.join(bench, n)):
                top = EXTRA.get(f'bench/{n}', EXTRA['bench'])
                if other not in (None, '<Qt>') and not allowed(top, other):
                    bad.append(f'bench/{n}: includes "{name}" ({other})')
    for line in bad:
        print(line)
    if bad:
        print(f'{len(bad)} include(s) against the layer order', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())

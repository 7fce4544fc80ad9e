#!/usr/bin/env python3
"""JSON conformance of get$ and put$ with JSN, over generated documents.

The valid documents cover the grammar: every kind of value at the top and
nested, every escape, characters of every UTF-8 length and surrogate
pairs, lone surrogates and U+0000, every number form (signs, fractions,
exponents with and without signs, big and tiny, -0), empty and nested
containers, repeated and empty keys, and every kind of white space. Each
is read and written back by the interpreter, and the text written must be
the same document for Python's json module: the same values (numbers
compared exactly, as decimals), the keys in the same order, repeated keys
kept. The invalid documents break one rule of the grammar each; each must
fail with a message that names line and column, and write nothing.

    conformance.py path/to/quorvel
"""
import decimal
import json
import os
import subprocess
import sys
import tempfile

VALID = [
    '0', '-1', '12', '1.5', '-0', '-0.0', '0.0', '1e3', '1E3', '1e+3', '1e-3', '-1.25E-2', '0e7',
    '123456789012345678901234567890', '0.000000000000000000000000000001', '1e308', '5e-324',
    '1e999', '1e-999', '1e1001', '-1e-1001', '12.34567890123456789e20',
    'true', 'false', 'null', '""', '"a"', '[]', '{}', '[[]]', '[{}]', '{"":{}}', '[""]', '["",""]',
    '"\\"\\\\\\/\\b\\f\\n\\r\\t"', '"\\u0000"', '"a\\u0000b"', '"\\u001f\\u0020\\u007f"',
    '"\\u00e9\\u20ac"', '"\\ud83d\\ude00"', '"\\uD834\\uDD1E"', '"\\ud800"', '"\\udfff"', '"\\ud800x"',
    '"\\ud800\\ud800"', '"é€😀\u0080\u07ff\u0800\uffff\U00010000\U0010ffff"', '"\u2028\u2029"',
    '"\\u0041\\u00DF"', ' \t\r\n[ \t\r\n1 \t\r\n, \t\r\n2 \t\r\n] \t\r\n',
    '{"a":1,"b":[true,false,null],"c":{"d":"e"}}', '{"z":1,"a":2,"z":3}', '{"":1,"":2}',
    '[1,[2,[3,[4,[5]]]]]', '{"a":{"b":{"c":{"d":{}}}}}', '[0,-0,0.5,-0.5,1e-1,100]',
    '[{"id":1,"tags":["x","y"]},{"id":2,"tags":[]}]', '"x"', '[-0.0e-0]', '[1E-0]',
]

INVALID = [
    '', ' ', '[', ']', '{', '}', '[1,]', '[,1]', '[1,,2]', '{"a":1,}', '{,}', '{"a"}', '{"a":}', '{"a" 1}',
    '{1:2}', '{a:1}', "{'a':1}", '[1 2]', '[1] [2]', '{} x', '"abc', '"\\x"', '"\\u12"', '"\\u12g4"',
    '"\\U0041"', '"a\tb"', '"a\nb"', '01', '-01', '-', '+1', '.5', '1.', '1.e3', '1e', '1e+', 'NaN',
    'Infinity', '-Infinity', '0x10', 'tru', 'nul', 'True', 'undefined', '[true false]', '/* c */ 1',
    '1 // c', '\ufeff1', '"\x01"',
]

# Not UTF-8: refused (bytes, not text).
INVALID_BYTES = [b'["caf\xe9"]', b'["\xc0\xaf"]', b'["\xed\xa0\x80"]', b'["\xf5\x80\x80\x80"]', b'["\x80"]',
                 b'["a\xc3"]']


def strict(text):
    """The document as Python reads it: decimals exact, objects as pair lists."""
    return json.loads(text, parse_float=decimal.Decimal, object_pairs_hook=list)


def same(a, b):
    """Equal values, with -0 and 0 told apart only by their value."""
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, tuple) and isinstance(b, tuple):
        return a[0] == b[0] and same(a[1], b[1])
    if isinstance(a, bool) or isinstance(b, bool):
        return a is b
    if isinstance(a, (int, decimal.Decimal)) and isinstance(b, (int, decimal.Decimal)):
        return decimal.Decimal(a) == decimal.Decimal(b)
    return type(a) is type(b) and a == b


def run(quorvel, directory, program):
    return subprocess.run([quorvel, program], cwd=directory, capture_output=True, timeout=60)


def main():
    quorvel = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory() as d:
        # A document nested a million deep, read and written back.
        deep = '[' * 10**6 + '{"a":1}' + ']' * 10**6
        cases = [(t.encode('utf-8'), True) for t in VALID + [deep]]
        cases += [(t.encode('utf-8'), False) for t in INVALID] + [(b, False) for b in INVALID_BYTES]
        for i, (data, valid) in enumerate(cases):
            with open(os.path.join(d, 'in.json'), 'wb') as f:
                f.write(data)
            out = os.path.join(d, 'out.json')
            if os.path.exists(out):
                os.remove(out)
            r = run(quorvel, d, 'get$("in.json",JSN):?d&put$(!d,"out.json",NEW JSN)&put$written')
            shown = data[:60]
            if valid:
                if r.stdout != b'written' or r.stderr:
                    print('FAIL valid document refused: %r: %r' % (shown, r.stderr[:200]))
                    failures += 1
                    continue
                back = open(out, 'rb').read()
                # Python's reader cannot go a million deep; that document
                # is compact already, so it must come back byte for byte.
                if data == deep.encode('utf-8'):
                    if back != data:
                        print('FAIL the deep document did not come back')
                        failures += 1
                    continue
                if not same(strict(data.decode('utf-8')), strict(back.decode('utf-8'))):
                    print('FAIL not the same document: %r became %r' % (shown, back[:60]))
                    failures += 1
            else:
                message = r.stderr.decode('utf-8', 'replace')
                if r.stdout or os.path.exists(out) or not message.startswith('JSON error in in.json at line '):
                    print('FAIL invalid document: %r: stdout %r, stderr %r' % (shown, r.stdout, message))
                    failures += 1
    total = len(VALID) + 1 + len(INVALID) + len(INVALID_BYTES)
    print('%d passed, %d failed' % (total - failures, failures))
    return 1 if failures else 0


sys.exit(main())

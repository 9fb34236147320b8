#!/usr/bin/env python3
"""The floor check of the cache client's folders (scripts/check_layers.py), on small trees.

Usage: layers_test.py CHECKER
"""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = None


def run(files):
    """Writes `files` ({path: text}) into a fresh tree and runs the check on it: (exit code, output)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as f:
                f.write(text)
        os.makedirs(os.path.join(root, 'cache/client'), exist_ok=True)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


def include(*names):
    return ''.join(f'#include "{n}"\n' for n in names)


class FloorsTest(unittest.TestCase):
    def test_includes_of_floors_below_pass(self):
        code, out = run({
            'cache/common/include/common/qvfsx_util.h': '',
            'cache/format/include/format/qvfsx_path.h': '',
            'cache/common/src/common/qvfsx_util.cc': include('common/qvfsx_util.h', 'format/qvfsx_path.h'),
            'cache/client/include/client/qvfsx_client_main.h': include('common/qvfsx_util.h'),
            'cache/client/include/engine/qvfsx_engine.h': include('client/qvfsx_client_main.h'),
            'cache/client/src/engine/qvfsx_engine.cc': include('engine/qvfsx_engine.h', 'qvfsx_support.h'),
            'cache/client/src/engine/qvfsx_support.h': '',
            'cache/client/src/ccapi/meta/qvfsx_op.cc': include('engine/qvfsx_engine.h', 'ccapi/common/x.h'),
            'cache/client/include/ccapi/common/x.h': '',
            # "core/..." of another library: not a folder of the cache client.
            'cache/client/src/client/qvfsx_client_main.cc': include('core/qvo_handle_ctx.h'),
        })
        self.assertEqual(code, 0, out)

    def test_each_include_against_the_floors_fails(self):
        cases = {
            'a real cycle: the runtime includes the engine': (
                'cache/client/src/client/qvfsx_connector.cc', 'engine/qvfsx_engine.h',
                'cache/client/include/engine/qvfsx_engine.h'),
            'one floor: a call includes a context': (
                'cache/client/src/corecall/qvfsx_call.cc', 'context/qvfsx_context.h',
                'cache/client/include/context/qvfsx_context.h'),
            'one floor: a context includes a call': (
                'cache/client/include/context/qvfsx_context.h', 'corecall/qvfsx_call.h',
                'cache/client/include/corecall/qvfsx_call.h'),
            'the ground includes the client': (
                'cache/common/src/common/qvfsx_util.cc', 'client/qvfsx_client_main.h',
                'cache/client/include/client/qvfsx_client_main.h'),
            'a private header of a floor above': (
                'cache/client/src/replica/qvfsx_reader.cc', 'engine/qvfsx_support.h',
                'cache/client/src/engine/qvfsx_support.h'),
            'a folder the table does not know': (
                'cache/client/src/p2p/qvfsx_peer.cc', 'extra/qvfsx_extra.h',
                'cache/client/include/extra/qvfsx_extra.h'),
        }
        for what, (including, name, target) in cases.items():
            with self.subTest(what):
                code, out = run({including: include(name), target: ''})
                self.assertEqual(code, 1, out)
                self.assertIn(f'{including}: includes "{name}"', out)

    def test_every_form_of_an_include_is_checked(self):
        # (including file, its include line, the file it reaches, what the check prints or None to pass)
        engine_h = 'cache/client/include/engine/qvfsx_engine.h'
        cases = {
            'angle brackets up': (
                'cache/client/src/engine/qvfsx_engine.cc', '#include <call/qvfsx_call.h>\n',
                'cache/client/include/call/qvfsx_call.h',
                'cache/client/src/engine/qvfsx_engine.cc: includes <call/qvfsx_call.h>'),
            'angle brackets sideways': (
                'cache/client/src/context/qvfsx_context.cc', '#  include<corecall/qvfsx_call.h>\n',
                'cache/client/include/corecall/qvfsx_call.h',
                'includes <corecall/qvfsx_call.h> (cache/client/include/corecall/qvfsx_call.h)'),
            'from the checkout root, up': (
                'cache/client/src/replica/qvfsx_reader.cc', '#include "cache/client/include/engine/qvfsx_engine.h"\n',
                engine_h, f'includes "cache/client/include/engine/qvfsx_engine.h" ({engine_h})'),
            'from the checkout root in angle brackets, a private header up': (
                'cache/client/include/client/qvfsx_main.h', '#include <cache/client/src/p2p/qvfsx_peer.h>\n',
                'cache/client/src/p2p/qvfsx_peer.h', '(cache/client/src/p2p/qvfsx_peer.h): client (floor 2)'),
            'the ground, from the checkout root': (
                'cache/format/src/format/qvfsx_path.cc', '#include "cache/client/include/engine/qvfsx_engine.h"\n',
                engine_h, 'ground (floor 0) may include only folders below it, engine stands on floor 5'),
            'a file in no folder, included': (
                'cache/client/src/call/qvfsx_call.cc', '#include "qvfsx_loose.h"\n',
                'cache/client/include/qvfsx_loose.h', 'includes "qvfsx_loose.h" (cache/client/include/qvfsx_loose.h)'),
            'angle brackets down': (
                'cache/client/src/call/qvfsx_call.cc', '#include <engine/qvfsx_engine.h>\n#include <vector>\n',
                engine_h, None),
            'from the checkout root, down': (
                'cache/client/src/call/qvfsx_call.cc', '#include "cache/client/include/engine/qvfsx_engine.h"\n',
                engine_h, None),
            'angle brackets do not look beside the including file': (
                # Quoted, the name is the folder's own header beside it; in brackets, the loose one.
                'cache/client/src/engine/qvfsx_engine.cc', '#include "qvfsx_loose.h"\n#include <qvfsx_loose.h>\n',
                'cache/client/include/qvfsx_loose.h', 'includes <qvfsx_loose.h> (cache/client/include/qvfsx_loose.h)'),
        }
        for what, (including, line, target, printed) in cases.items():
            with self.subTest(what):
                files = {including: line, target: ''}
                if what.startswith('angle brackets do not look'):
                    files['cache/client/src/engine/qvfsx_loose.h'] = ''
                code, out = run(files)
                if printed is None:
                    self.assertEqual(code, 0, out)
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn(printed, out)

    def test_a_file_in_no_folder_of_a_root_fails(self):
        for path in ('cache/client/src/qvfsx_loose.cc', 'cache/client/include/qvfsx_loose.h'):
            with self.subTest(path):
                code, out = run({path: include('client/qvfsx_client_main.h'),
                                 'cache/client/include/client/qvfsx_client_main.h': ''})
                self.assertEqual(code, 1, out)
                self.assertIn(f'{path}: stands in no folder of cache/client/', out)

    def test_a_folder_the_table_does_not_name_fails(self):
        code, out = run({'cache/client/src/extra/qvfsx_extra.cc': include('client/qvfsx_client_main.h'),
                         'cache/client/include/client/qvfsx_client_main.h': ''})
        self.assertEqual(code, 1, out)
        self.assertIn('the folder extra stands on no floor', out)

    def test_a_name_relative_to_the_including_file_counts(self):
        files = {
            'cache/client/src/engine/qvfsx_engine.cc': include('qvfsx_support.h'),
            'cache/client/src/engine/qvfsx_support.h': '',
            'cache/client/src/replica/qvfsx_reader.cc': include('../replica/qvfsx_reader.h'),
            'cache/client/src/replica/qvfsx_reader.h': '',
        }
        self.assertEqual(run(files)[0], 0)
        files['cache/client/src/replica/qvfsx_reader.cc'] = include('../engine/qvfsx_support.h')
        code, out = run(files)
        self.assertEqual(code, 1, out)
        self.assertIn('(cache/client/src/engine/qvfsx_support.h)', out)


def checker():
    spec = importlib.util.spec_from_file_location('check_layers', CHECKER)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class ReadmeTest(unittest.TestCase):
    """The floors of the client's README are the checker's."""

    def setUp(self):
        self.check = checker()
        self.root = os.path.join(os.path.dirname(os.path.abspath(CHECKER)), '..')
        with open(os.path.join(self.root, self.check.README), encoding='utf-8') as f:
            self.text = f.read()

    def test_the_readme_shows_the_checkers_floors(self):
        self.assertEqual(self.check.readme_drift(self.root), [])

    def test_each_drift_fails(self):
        replica = '| 4 | `replica` |'
        self.assertIn(replica, self.text)
        cases = {
            'a folder on another floor': (replica, '| 5 | `replica` |', 'replica stands on floor 5 there, on floor 4'),
            'a folder left out': (replica, '| 4 | |', 'replica stands on floor (none) there, on floor 4'),
            'a folder the checker does not know': (replica, '| 4 | `replica`, `extra` |',
                                                   'extra stands on floor 4 there, on floor (none)'),
            'a folder on two rows': ('| 3 | `corecall` |', '| 3 | `context` |', 'context stands on two rows'),
            'an interface no header of its folder declares': (
                '`QvfsxCacheEngineClients`', '`QvfsxCacheEngineCallers`',
                'QvfsxCacheEngineCallers, named on floor 2, is declared in no header'),
            'no table': ('## Floors', '## Storeys', 'no table under "## Floors"'),
        }
        for what, (old, new, fault) in cases.items():
            with self.subTest(what):
                self.assertIn(old, self.text)
                faults = self.check.readme_drift(self.root, self.text.replace(old, new, 1))
                self.assertTrue(any(fault in f for f in faults), faults)

    def test_a_floor_the_checker_moves_fails(self):
        self.check.FLOORS[4], self.check.FLOORS[5] = self.check.FLOORS[5], self.check.FLOORS[4]
        faults = self.check.readme_drift(self.root)
        self.assertIn(f'{self.check.README}: engine stands on floor 5 there, on floor 4 in scripts/check_layers.py',
                      faults)


if __name__ == '__main__':
    CHECKER = sys.argv.pop(1)
    unittest.main()

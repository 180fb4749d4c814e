#!/usr/bin/env python3
"""Runs lupdate over the given source folders into a copy of a .ts file and fails when any text is left
without its translation (new in the sources, or marked unfinished), naming each one.

    check_ts.py LUPDATE TS_FILE SOURCE_DIR...
"""
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


def main() -> int:
    lupdate, ts_file, *sources = sys.argv[1:]
    with tempfile.TemporaryDirectory() as folder:
        copy = Path(folder) / Path(ts_file).name
        shutil.copy(ts_file, copy)
        subprocess.run([lupdate, '-silent', '-no-obsolete', '-locations', 'none', *sources, '-ts', str(copy)],
                       check=True)
        text = copy.read_text(encoding='utf-8')
    messages = re.findall(r'<message>.*?</message>', text, flags=re.S)
    if not messages:
        print(f'{ts_file}: no texts found')
        return 1
    untranslated = [m for m in messages if re.search(r'<translation type="(unfinished|vanished)"', m)
                    or '<translation/>' in m or '<translation></translation>' in m]
    for message in untranslated:
        print('untranslated:', re.search(r'<source>(.*?)</source>', message, flags=re.S).group(1))
    print(f'{len(messages)} texts, {len(untranslated)} without translation')
    return 1 if untranslated else 0


if __name__ == '__main__':
    sys.exit(main())

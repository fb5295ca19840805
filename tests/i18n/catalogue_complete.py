#!/usr/bin/env python3
"""Checks that every text the program puts through its translation has a finished entry in
each shipped catalogue, with the same placeholders and keyboard accelerator count.

lupdate extracts the texts of the sources into a copy of each catalogue; an entry that is new
(unfinished) or empty there is a text the catalogue lacks."""
import argparse, re, shutil, subprocess, sys, tempfile, os
import xml.etree.ElementTree as ET

ap = argparse.ArgumentParser()
ap.add_argument('--lupdate', required=True)
ap.add_argument('--src', required=True)
ap.add_argument('catalogues', nargs='+')
args = ap.parse_args()

failures = []
for ts in args.catalogues:
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, os.path.basename(ts))
        shutil.copy(ts, copy)
        subprocess.run([args.lupdate, '-silent', '-no-obsolete', '-locations', 'none', args.src,
                        '-ts', copy], check=True)
        root = ET.parse(copy).getroot()
    count = 0
    for ctx in root.findall('context'):
        cname = ctx.find('name').text
        for m in ctx.findall('message'):
            count += 1
            src = m.find('source').text or ''
            tr = m.find('translation')
            text = tr.text or ''
            where = f'{os.path.basename(ts)}: {cname}: {src!r}'
            if tr.get('type') in ('unfinished', 'vanished', 'obsolete') or not text:
                failures.append(f'{where} has no translation')
                continue
            if sorted(re.findall(r'%\d', src)) != sorted(re.findall(r'%\d', text)):
                failures.append(f'{where}: placeholders differ in {text!r}')
            if src.replace('&&', '').count('&') != text.replace('&&', '').count('&'):
                failures.append(f'{where}: accelerator missing in {text!r}')
    if count == 0:
        failures.append(f'{ts}: no texts found in {args.src}')
for f in failures:
    print(f)
print(f"{len(failures)} catalogue problems")
sys.exit(1 if failures else 0)

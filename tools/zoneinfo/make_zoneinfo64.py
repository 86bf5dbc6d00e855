#!/usr/bin/env python3
"""Writes zoneinfo64.txt (ICU resource text) with the zone rules of the system's tzdata.

The web view's JavaScript engine reads zone rules from the system ICU, whose built-in data is
older than the system's tzdata. ICU takes a newer zoneinfo64.res from the folder named by
ICU_TIMEZONE_FILES_DIR; this script writes its source, genrb compiles it.

Debian packages no tz-source converter for ICU, so the rules come from the compiled tzdata
files (/usr/share/zoneinfo, "fat" with transitions through 2037) and their POSIX footers for
the years after. The zone list, aliases and regions stay those of the system ICU's own
zoneinfo64 (dumped with derb and passed in), so every ID it knows keeps working; zones added to
tzdata since then are not added.

Usage:
  make_zoneinfo64.py --build <folder>   writes <folder>/zoneinfo64.res (the whole build step)
  make_zoneinfo64.py <icu zoneinfo64 dump (derb)> <zoneinfo folder> <output .txt>
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

FINAL_YEAR = 2038
FINAL_START = 2145916800  # 2038-01-01T00:00:00Z
MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]


def u32(value):
    return value & 0xFFFFFFFF


# ---- the system ICU's dump ----

def parse_dump(text):
    """Names, Regions and the Zones entries (an int alias or the raw lines of a table)."""
    lines = text.splitlines()
    names, regions, zones = [], [], []
    section, table = None, None
    for line in lines:
        stripped = line.strip()
        if line.startswith('    ') and not line.startswith('     ') and stripped.endswith('{'):
            section = stripped[:-1].split(':')[0]
            continue
        if line == '    }':
            section = None
            continue
        if section in ('Names', 'Regions'):
            match = re.match(r'"(.*)",?$', stripped)
            if match:
                (names if section == 'Names' else regions).append(match.group(1))
        elif section == 'Zones':
            if table is not None:
                if stripped == '}':
                    zones.append(table)
                    table = None
                else:
                    table.append(stripped)
            elif stripped == '{':
                table = []
            else:
                match = re.match(r':int \{ (\d+) \}', stripped)
                if match:
                    zones.append(int(match.group(1)))
    if not (len(names) == len(zones) == len(regions)):
        raise SystemExit(f'unexpected dump: {len(names)} names, {len(zones)} zones, {len(regions)} regions')
    return names, regions, zones


# ---- compiled tzdata ----

def read_tzif(path):
    data = open(path, 'rb').read()
    if data[:4] != b'TZif':
        raise ValueError('not TZif')

    def header(offset):
        return struct.unpack('>4sc15x6l', data[offset:offset + 44])

    _, version, isutc, isstd, leap, timecnt, typecnt, charcnt = header(0)
    if version < b'2':
        raise ValueError('no 64-bit data')
    offset = 44 + timecnt * 5 + typecnt * 6 + charcnt + leap * 8 + isstd + isutc
    _, _, isutc, isstd, leap, timecnt, typecnt, charcnt = header(offset)
    body = offset + 44
    times = struct.unpack(f'>{timecnt}q', data[body:body + 8 * timecnt])
    body += 8 * timecnt
    indices = list(data[body:body + timecnt])
    body += timecnt
    types = [struct.unpack('>lBB', data[body + 6 * i:body + 6 * i + 6])[:2] for i in range(typecnt)]
    body += 6 * typecnt + charcnt + leap * 12 + isstd + isutc
    footer = data[body:].strip(b'\n').decode('ascii')
    return list(times), indices, types, footer


# ---- POSIX TZ footers ----

POSIX = re.compile(
    r'^(?P<std><[^>]+>|[A-Za-z]+)(?P<stdoff>[-+]?[\d:]+)'
    r'(?:(?P<dst><[^>]+>|[A-Za-z]+)(?P<dstoff>[-+]?[\d:]+)?'
    r',(?P<start>M\d+\.\d\.\d)(?:/(?P<starttime>[-+]?[\d:]+))?'
    r',(?P<end>M\d+\.\d\.\d)(?:/(?P<endtime>[-+]?[\d:]+))?)?$')


def seconds(text):
    sign = -1 if text.startswith('-') else 1
    parts = [int(part) for part in text.lstrip('+-').split(':')] + [0, 0]
    return sign * (parts[0] * 3600 + parts[1] * 60 + parts[2])


def rule_half(spec, time):
    """(month, day, dayOfWeek, time, mode) of ICU's SimpleTimeZone for "Mm.w.d/time"."""
    month, week, weekday = (int(part) for part in spec[1:].split('.'))
    shift = 0
    while time < 0:
        time += 86400
        shift -= 1
    while time > 86400:
        time -= 86400
        shift += 1
    if week == 5:
        day = -(MONTH_DAYS[month - 1] + shift)  # weekday on or before the month's last day
        if month == 2 or -day > MONTH_DAYS[month - 1] or day >= 0:
            return None
    else:
        day = 1 + 7 * (week - 1) + shift  # weekday on or after this day
        if day < 1:
            return None
    weekday = (weekday + shift) % 7
    return [month - 1, day, -(weekday + 1), time, 0]


def final_rule(footer):
    """(raw offset, rule ints) for a footer with daylight saving, else None."""
    match = POSIX.match(footer)
    if not match or not match.group('dst'):
        return None
    raw = -seconds(match.group('stdoff'))
    dst = -seconds(match.group('dstoff')) if match.group('dstoff') else raw + 3600
    save = dst - raw
    start_spec, start_time = match.group('start'), seconds(match.group('starttime') or '2')
    end_spec, end_time = match.group('end'), seconds(match.group('endtime') or '2')
    if save < 0:
        # A negative saving (Ireland: summer is the standard time) reads the other way round:
        # the lower offset is standard and the higher one its saving, with the changes swapped.
        raw, save = dst, -save
        start_spec, start_time, end_spec, end_time = end_spec, end_time, start_spec, start_time
    start = rule_half(start_spec, start_time)
    end = rule_half(end_spec, end_time)
    if save <= 0 or start is None or end is None:
        return None
    return raw, start + end + [save]


# ---- one zone ----

def zone_table(path, kept_links, rules):
    times, indices, types, footer = read_tzif(path)
    pairs = []

    def pair_index(raw, dst):
        if (raw, dst) not in pairs:
            pairs.append((raw, dst))
        return pairs.index((raw, dst))

    # ICU keeps raw offset and saving apart; compiled files keep only the total and a flag,
    # so the saving is taken against the standard offset in force before it. A negative
    # saving (as Ireland's winter in the main data) is kept as a plain offset.
    standard = types[0][0]
    pair_index(types[0][0], 0)
    kept = []
    for when, index in zip(times, indices):
        total, isdst = types[index]
        if when < -(1 << 59) or when >= FINAL_START:
            continue
        if isdst and total - standard > 0:
            entry = pair_index(standard, total - standard)
        else:
            entry = pair_index(total, 0)
            if not isdst:
                standard = total
        kept.append((when, entry))

    out = []
    if kept_links:
        out.append(kept_links)
    pre = [when for when, _ in kept if when < -(1 << 31)]
    mid = [when for when, _ in kept if -(1 << 31) <= when < (1 << 31)]
    post = [when for when, _ in kept if when >= (1 << 31)]
    if mid:
        out.append('trans:intvector { ' + ', '.join(str(u32(when)) for when in mid) + ' }')
    if post:
        out.append('transPost32:intvector { ' + ', '.join(f'{u32(when >> 32)}, {u32(when)}' for when in post) + ' }')
    if pre:
        out.append('transPre32:intvector { ' + ', '.join(f'{u32(when >> 32)}, {u32(when)}' for when in pre) + ' }')
    if kept:
        out.append('typeMap:binary { ' + ''.join(f'{entry:02x}' for _, entry in kept) + ' }')
    out.append('typeOffsets:intvector { ' + ', '.join(f'{u32(raw)}, {u32(dst)}' for raw, dst in pairs) + ' }')
    final = final_rule(footer)
    if final:
        raw, ints = final
        key = tuple(ints)
        if key not in rules:
            rules[key] = f'R{len(rules)}'
        out.append(f'finalRule {{ "{rules[key]}" }}')
        out.append(f'finalRaw:int {{ {u32(raw)} }}')
        out.append(f'finalYear:int {{ {FINAL_YEAR} }}')
    return out


def system_icu_dump(work):
    """The system ICU's own zoneinfo64 as derb text: its common data is the `icudt<N>_dat`
    symbol of libicudata, cut out with readelf's figures, then unpacked with icupkg."""
    library = subprocess.run(['pkg-config', '--variable=libdir', 'icu-uc'], capture_output=True, text=True, check=True).stdout.strip()
    version = subprocess.run(['pkg-config', '--modversion', 'icu-uc'], capture_output=True, text=True, check=True).stdout.strip()
    path = os.path.realpath(os.path.join(library, f'libicudata.so.{version.split(".")[0]}'))
    symbols = subprocess.run(['readelf', '-W', '--dyn-syms', path], capture_output=True, text=True, check=True).stdout
    found = re.search(r'^\s*\d+: ([0-9a-f]+) +(0x[0-9a-f]+|\d+) +OBJECT +GLOBAL +DEFAULT +\d+ (icudt\d+_dat)$', symbols, re.M)
    if not found:
        raise SystemExit(f'no ICU data symbol in {path}')
    address, size, symbol = int(found.group(1), 16), int(found.group(2), 0), found.group(3)
    sections = subprocess.run(['readelf', '-W', '-S', path], capture_output=True, text=True, check=True).stdout
    offset = None
    for match in re.finditer(r'\] \S+ +\S+ +([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+)', sections):
        start, file_offset, length = (int(value, 16) for value in match.groups())
        if start <= address < start + length:
            offset = address - start + file_offset
    if offset is None:
        raise SystemExit(f'{symbol} lies in no section of {path}')
    package = os.path.join(work, symbol[:-4] + 'l.dat')
    with open(path, 'rb') as source, open(package, 'wb') as target:
        source.seek(offset)
        target.write(source.read(size))
    subprocess.run(['icupkg', '-x', 'zoneinfo64.res', '-d', work, package], check=True)
    subprocess.run(['derb', '-s', work, '-d', work, 'zoneinfo64.res'], check=True, cwd=work, capture_output=True)
    return os.path.join(work, 'zoneinfo64.txt')


def build(folder):
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix='velmora-zoneinfo-') as work:
        dump = system_icu_dump(work)
        source = os.path.join(work, 'generated', 'zoneinfo64.txt')
        os.makedirs(os.path.dirname(source))
        write_zoneinfo(dump, '/usr/share/zoneinfo', source)
        subprocess.run(['genrb', '-q', '-d', work, source], check=True)
        # Replaced in one step, so a running app never reads half a file.
        shutil.copyfile(os.path.join(work, 'zoneinfo64.res'), os.path.join(folder, 'zoneinfo64.res.new'))
        os.replace(os.path.join(folder, 'zoneinfo64.res.new'), os.path.join(folder, 'zoneinfo64.res'))


def main():
    if sys.argv[1] == '--build':
        build(sys.argv[2])
        return
    write_zoneinfo(*sys.argv[1:4])


def write_zoneinfo(dump_path, zoneinfo, output):
    names, regions, zones = parse_dump(open(dump_path, encoding='utf-8').read())
    version = 'unknown'
    for line in open(os.path.join(zoneinfo, 'tzdata.zi'), encoding='utf-8'):
        if line.startswith('# version '):
            version = line.split()[2]
            break
    rules = {}
    tables = []
    for name, entry in zip(names, zones):
        if isinstance(entry, int):
            tables.append(f':int {{ {entry} }}')
            continue
        links = next((line for line in entry if line.startswith('links:')), None)
        path = os.path.join(zoneinfo, name)
        try:
            body = zone_table(path, links, rules)
        except (OSError, ValueError):
            body = entry  # not in the system's tzdata: the ICU rules stay
        tables.append('{\n            ' + '\n            '.join(body) + '\n        }')
    quote = lambda text: '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'
    with open(output, 'w', encoding='utf-8') as out:
        out.write('// Generated by tools/zoneinfo/make_zoneinfo64.py from the system tzdata; do not edit.\n')
        out.write('zoneinfo64:table(nofallback) {\n')
        out.write(f'    TZVersion {{ "{version}" }}\n')
        out.write('    Zones:array {\n        ' + '\n        '.join(tables) + '\n    }\n')
        out.write('    Names {\n        ' + ',\n        '.join(quote(name) for name in names) + '\n    }\n')
        out.write('    Rules {\n')
        for ints, key in sorted(rules.items(), key=lambda item: item[1]):
            out.write(f'        {key}:intvector {{ ' + ', '.join(str(u32(value)) for value in ints) + ' }\n')
        out.write('    }\n')
        out.write('    Regions {\n        ' + ',\n        '.join(quote(region) for region in regions) + '\n    }\n')
        out.write('}\n')


if __name__ == '__main__':
    main()

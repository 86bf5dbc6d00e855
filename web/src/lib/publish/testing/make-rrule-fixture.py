#!/usr/bin/env python3
"""Writes rrule-dates.json: the dates python3-dateutil's rrule gives for each
publishing rule below, an independent reading of the same calendar rules.
Only dates are compared (RFC 5545 treats daylight-saving gaps differently).
Run from this folder: python3 make-rrule-fixture.py"""
import json
from datetime import datetime
from dateutil.rrule import rrule, DAILY, WEEKLY, MONTHLY, MO, TU, WE, TH, FR, SA, SU

DAYS = {'MO': MO, 'TU': TU, 'WE': WE, 'TH': TH, 'FR': FR, 'SA': SA, 'SU': SU}
START = '2026-01-15'
COUNT = 40


def dates(rule):
    start = datetime.fromisoformat(START)
    kind = rule['kind']
    if kind == 'daily-interval':
        anchor = datetime.fromisoformat(rule['anchor'])
        seq = rrule(DAILY, interval=rule['interval'], dtstart=anchor)
    elif kind == 'weekly-interval':
        anchor = datetime.fromisoformat(rule['anchor'])
        # Counted from the Monday of the anchor's week, as the rule's phase is.
        monday = anchor.toordinal() - anchor.weekday()
        seq = rrule(WEEKLY, interval=rule['interval'], byweekday=[DAYS[d] for d in rule['weekdays']],
                    dtstart=datetime.fromordinal(monday), wkst=MO)
    elif kind == 'weekly':
        seq = rrule(WEEKLY, byweekday=[DAYS[d] for d in rule['weekdays']], dtstart=start, wkst=MO)
    elif kind == 'monthly-day':
        seq = rrule(MONTHLY, bymonthday=rule['monthday'], dtstart=start)
    else:
        seq = rrule(MONTHLY, byweekday=DAYS[rule['weekday']](rule['ordinal']), dtstart=start)
    out = []
    for moment in seq:
        if moment < start:
            continue
        out.append(moment.date().isoformat())
        if len(out) == COUNT:
            break
    return out


RULES = [
    {'kind': 'daily-interval', 'interval': 3, 'anchor': '2025-12-30'},
    {'kind': 'weekly', 'interval': 1, 'weekdays': ['MO', 'TH', 'SU']},
    {'kind': 'weekly-interval', 'interval': 2, 'weekdays': ['TU', 'FR'], 'anchor': '2025-11-06'},
    {'kind': 'weekly-interval', 'interval': 3, 'weekdays': ['SA'], 'anchor': '2026-01-01'},
    {'kind': 'monthly-day', 'monthday': 31},
    {'kind': 'monthly-day', 'monthday': 29},
    {'kind': 'monthly-ordinal', 'ordinal': -1, 'weekday': 'FR'},
    {'kind': 'monthly-ordinal', 'ordinal': 4, 'weekday': 'MO'},
    {'kind': 'monthly-ordinal', 'ordinal': 1, 'weekday': 'SU'},
]

with open('rrule-dates.json', 'w') as out:
    json.dump({'start': START, 'cases': [{'rule': r, 'dates': dates(r)} for r in RULES]}, out, indent=1)
    out.write('\n')

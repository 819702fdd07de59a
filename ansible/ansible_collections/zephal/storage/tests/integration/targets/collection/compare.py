"""Compares ansible-playbook runs (recorded by callback_plugins/record.py): check mode predicts the first run's changes and
commands per task and host, its diff names each volume and entry, and the runs after the first
change nothing.    compare.py CHECK FIRST CHECK_AGAIN SECOND"""

import json
import sys


def results(path):
    """(per host: number of changed and failed results), (per task name and host: result)."""
    found, stats = {}, {}
    with open(path) as f:
        for line in f:
            result = json.loads(line)
            found[(result['task'], result['host'])] = result
            counts = stats.setdefault(result['host'], dict(changed=0, failures=0))
            counts['changed'] += bool(result.get('changed'))
            counts['failures'] += result['failed']
    return stats, found


def main():
    problems = []
    (check_stats, check), (first_stats, first) = results(sys.argv[1]), results(sys.argv[2])
    for key, real in first.items():
        predicted = check.get(key, {})
        for field in ('changed', 'commands'):
            if predicted.get(field) != real.get(field):
                problems.append('%s: check mode said %s %r, the run %r' % (key, field, predicted.get(field), real.get(field)))
        if predicted.get('changed') and 'diff' in predicted:
            names = predicted.get('added', []) + predicted.get('removed', []) + [predicted.get('volume', {}).get('name')
                                                                                 or predicted.get('volume', {}).get('volume_name')]
            shown = json.dumps(predicted['diff'])
            problems += ['%s: the diff does not name %s' % (key, name) for name in names if name and name not in shown]
    for host, stats in first_stats.items():
        if not stats['changed'] or stats['failures']:
            problems.append('first run on %s: %r' % (host, stats))
    for path in sys.argv[3:]:
        for host, stats in results(path)[0].items():
            if stats['changed'] or stats['failures']:
                problems.append('%s on %s changed or failed: %r' % (path, host, stats))
    print('\n'.join(problems) or 'runs agree')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

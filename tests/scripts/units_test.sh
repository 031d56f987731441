#!/usr/bin/env bash
# The example systemd units pass `systemd-analyze verify` without a word: the service starts
# the program (here the built one, put where the unit names /usr/bin/tarnwick) and the manual
# page the units name is found; the timer fires at one fixed time a day (`systemd-analyze
# calendar`) with a bounded random delay.
#   units_test.sh SOURCE_DIR PROGRAM
set -euo pipefail
source_dir=$1 program=$2
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing: ./scripts/setup.sh --tests"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
examples=$source_dir/packaging/examples
mkdir -p "$work/man/man1"
cp "$source_dir/doc/tarnwick.1" "$work/man/man1/"
sed "s#/usr/bin/tarnwick #$program #" "$examples/tarnwick-checkin.service" >"$work/tarnwick-checkin.service"
cp "$examples/tarnwick-checkin.timer" "$work/"
grep -q "^ExecStart=$program " "$work/tarnwick-checkin.service" || { echo "no ExecStart with /usr/bin/tarnwick"; exit 1; }

failures=0
status=0
output=$(MANPATH=$work/man systemd-analyze verify "$work/tarnwick-checkin.service" "$work/tarnwick-checkin.timer" 2>&1) ||
  status=$?
if [ "$status" -ne 0 ] || [ -n "$output" ]; then
  echo "FAIL systemd-analyze verify: status $status"
  printf '%s\n' "$output"
  failures=$((failures + 1))
fi

# The hardening the service promises, and the folder it may write, which -C and --log name.
for line in NoNewPrivileges=yes ProtectSystem=strict ReadWritePaths=/var/lib/tarnwick Type=oneshot; do
  grep -qx "$line" "$examples/tarnwick-checkin.service" || { echo "FAIL the service lacks $line"; failures=$((failures + 1)); }
done
grep -q '^ExecStart=/usr/bin/tarnwick -C /var/lib/tarnwick --log /var/lib/tarnwick/[^ ]* checkin$' \
  "$examples/tarnwick-checkin.service" || { echo "FAIL ExecStart is not a checkin in the folder"; failures=$((failures + 1)); }
# A fixed time of day, which does not drift, and a bounded random delay after it.
calendar=$(sed -n 's/^OnCalendar=//p' "$examples/tarnwick-checkin.timer")
normalized=$(systemd-analyze calendar "$calendar" 2>&1 | sed -n 's/^ *Normalized form: //p')
if ! [[ $normalized =~ ^\*-\*-\*\ [0-9]{2}:[0-9]{2}:[0-9]{2}\ UTC$ ]]; then
  echo "FAIL OnCalendar=$calendar is not one fixed time a day in UTC (normalized: '$normalized')"
  failures=$((failures + 1))
fi
delay=$(sed -n 's/^RandomizedDelaySec=//p' "$examples/tarnwick-checkin.timer")
delay_us=$(systemd-analyze timespan "$delay" 2>/dev/null | sed -n 's/^ *μs: //p')
if [ -z "$delay_us" ] || ((delay_us == 0 || delay_us > 3600000000)); then
  echo "FAIL RandomizedDelaySec=$delay is not a delay of up to an hour"
  failures=$((failures + 1))
fi
grep -qx 'Persistent=true' "$examples/tarnwick-checkin.timer" || { echo "FAIL the timer does not make up a missed day"; failures=$((failures + 1)); }
((failures == 0))

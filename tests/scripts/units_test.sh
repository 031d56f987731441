#!/usr/bin/env bash
# The example systemd units pass `systemd-analyze verify` without a word: the service starts
# the program (here the built one, put where the unit names /usr/bin/tarnwick) and the manual
# page the units name is found; the timer fires at one fixed time a day (`systemd-analyze
# calendar`) with a bounded random delay. The template for N instances on one host verifies as
# an instance, each in a folder of its own and working its share; the Kubernetes Indexed Job
# parses as YAML (python3), and its pods' command line gives index i the share i + 1 of N.
#   units_test.sh SOURCE_DIR PROGRAM
set -euo pipefail
source_dir=$1 program=$2
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing: ./scripts/setup.sh --tests"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
examples=$source_dir/packaging/examples
mkdir -p "$work/man/man1"
cp "$source_dir/doc/tarnwick.1" "$work/man/man1/"
for unit in tarnwick-checkin.service tarnwick@.service; do
  sed "s#/usr/bin/tarnwick #$program #" "$examples/$unit" >"$work/$unit"
  grep -q "^ExecStart=$program " "$work/$unit" || { echo "no ExecStart with /usr/bin/tarnwick in $unit"; exit 1; }
done
cp "$examples/tarnwick-checkin.timer" "$examples/tarnwick@.timer" "$work/"

failures=0
# A template verifies as one of its instances; the instance name 2-3 stands for the share 2/3.
for units in "tarnwick-checkin.service tarnwick-checkin.timer" "tarnwick@2-3.service tarnwick@2-3.timer"; do
  status=0
  read -ra named <<<"$units"
  output=$(MANPATH=$work/man systemd-analyze verify "${named[@]/#/$work/}" 2>&1) || status=$?
  if [ "$status" -ne 0 ] || [ -n "$output" ]; then
    echo "FAIL systemd-analyze verify $units: status $status"
    printf '%s\n' "$output"
    failures=$((failures + 1))
  fi
done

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

# The instances: each its own folder, log and share of the wallets; %I turns 2-3 into 2/3.
template=$examples/tarnwick@.service
grep -qx 'ExecStart=/usr/bin/tarnwick -C /var/lib/tarnwick/%i --log /var/lib/tarnwick/%i/tarnwick.log --shard %I checkin' \
  "$template" || { echo "FAIL the template's ExecStart is not a share's checkin in its folder"; failures=$((failures + 1)); }
for line in NoNewPrivileges=yes ProtectSystem=strict 'ReadWritePaths=/var/lib/tarnwick/%i' Type=oneshot; do
  grep -qx "$line" "$template" || { echo "FAIL the template lacks $line"; failures=$((failures + 1)); }
done
[ "$(systemd-escape --unescape 2-3)" = 2/3 ] || { echo "FAIL %I of 2-3 is not 2/3"; failures=$((failures + 1)); }
cmp -s <(grep -v '^#\|^Description=' "$examples/tarnwick-checkin.timer") \
  <(grep -v '^#\|^Description=' "$examples/tarnwick@.timer") ||
  { echo "FAIL the instances' timer fires otherwise than the check-in timer"; failures=$((failures + 1)); }

# The Indexed Job: N completions, no second start of a share, each pod's folder its own, and the
# command line each index runs (tarnwick replaced by a function that prints its arguments).
command -v python3 >/dev/null || { echo "python3 is missing: ./scripts/setup.sh --tests"; exit 1; }
if ! job=$(python3 - "$examples/tarnwick-shards.yaml" <<'EOF_PY'
import sys, yaml
documents = list(yaml.safe_load_all(open(sys.argv[1])))
assert len(documents) == 1, "one document"
job = documents[0]
assert job["apiVersion"] == "batch/v1" and job["kind"] == "Job", "a batch/v1 Job"
spec = job["spec"]
pod = spec["template"]["spec"]
(container,) = pod["containers"]
shards = next(e["value"] for e in container["env"] if e["name"] == "SHARDS")
assert spec["completionMode"] == "Indexed", "Indexed"
assert spec["completions"] == int(shards), "completions equal SHARDS"
assert spec["backoffLimit"] == 0 and pod["restartPolicy"] == "Never", "no second start of a share"
state = next(m for m in container["volumeMounts"] if m["mountPath"] == "/state")
assert state["subPathExpr"] == "shard-$(JOB_COMPLETION_INDEX)", "a folder per index"
assert container["command"] == ["/bin/sh", "-c"] and len(container["args"]) == 1, "one shell line"
print(shards)
print(container["args"][0])
EOF_PY
); then
  echo "FAIL tarnwick-shards.yaml"
  failures=$((failures + 1))
else
  shards=$(head -1 <<<"$job") line=$(tail -n +2 <<<"$job")
  for ((index = 0; index < shards; index++)); do
    got=$(JOB_COMPLETION_INDEX=$index SHARDS=$shards sh -c "tarnwick() { echo \"\$*\"; }; ${line#exec }")
    want="-C /state --log /state/tarnwick.log --shard $((index + 1))/$shards checkin"
    [ "$got" = "$want" ] || { echo "FAIL index $index runs '$got', not '$want'"; failures=$((failures + 1)); }
  done
fi
((failures == 0))

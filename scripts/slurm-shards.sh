#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts a one-node Slurm from Debian's packages (slurmctld, slurmd, munge) on this machine
# and converts the test books with tomewright-cli as a job array, one --shard a task, as
# docs/many-machines.md shows; then submits the same array again, which keeps every book
# converted by the first. Prints the figures of both runs and stops the daemons it started.
# Run by hand, as root, on a machine that may run daemons; it is not part of the tests.
#
# Usage: scripts/slurm-shards.sh [SHARDS [BOOK_FOLDER]]
#   SHARDS       number of array tasks (default 3)
#   BOOK_FOLDER  where the .mobi books are (default ../shared/corpus beside the project)
set -eu
project=$(cd "$(dirname "$0")/.." && pwd)
shards=${1:-3}
books=${2:-$project/../shared/corpus}
cli=$project/build/bin/tomewright-cli
[ "$(id -u)" -eq 0 ] || { echo "slurm-shards.sh: run as root (it starts daemons)" >&2; exit 1; }
[ -x "$cli" ] || { echo "slurm-shards.sh: build first (./scripts/build.sh)" >&2; exit 1; }
[ -d "$books" ] || { echo "slurm-shards.sh: no book folder $books" >&2; exit 1; }

export DEBIAN_FRONTEND=noninteractive
dpkg -s slurm-wlm munge >/dev/null 2>&1 ||
    apt-get install -y -qq --no-install-recommends slurm-wlm munge >/dev/null

work=$(mktemp -d /tmp/tomewright-slurm.XXXXXX)
mkdir -p "$work/state" "$work/spool" "$work/logs" "$work/epub"
host=$(hostname -s)
cpus=$(nproc)
memory=$(awk '/MemTotal/ { print int($2 / 1024) - 512 }' /proc/meminfo)

# Munge: the key the package made, or a new one; its daemon as its own user.
if [ ! -s /etc/munge/munge.key ]; then
    mungekey --create --keyfile=/etc/munge/munge.key
    chown munge:munge /etc/munge/munge.key
    chmod 0400 /etc/munge/munge.key
fi
mkdir -p /run/munge && chown munge:munge /run/munge
started_munge=
if ! munge -n >/dev/null 2>&1; then
    runuser -u munge -- /usr/sbin/munged
    started_munge=yes
fi

# A configuration of our own in the work folder (SLURM_CONF), not /etc/slurm.
export SLURM_CONF=$work/slurm.conf
cat > "$SLURM_CONF" <<CONF
ClusterName=tomewright
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=books Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF

stop_daemons() {
    for pidfile in "$work/slurmd.pid" "$work/slurmctld.pid"; do
        [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
    done
    if [ -n "$started_munge" ] && [ -s /run/munge/munged.pid ]; then
        kill "$(cat /run/munge/munged.pid)" 2>/dev/null || true
    fi
}
trap stop_daemons EXIT

slurmctld -f "$SLURM_CONF"
slurmd -f "$SLURM_CONF"
i=0
until sinfo -h -N -o '%T' 2>/dev/null | grep -q idle; do
    i=$((i + 1))
    [ "$i" -lt 60 ] || { echo "slurm-shards.sh: the node did not come up; see $work/*.log" >&2; exit 1; }
    sleep 1
done

# The list every task reads, NUL-separated.
find "$books" -maxdepth 1 -type f -iname '*.mobi' -print0 | sort -z > "$work/books.lst"
count=$(tr -cd '\0' < "$work/books.lst" | wc -c)

cat > "$work/convert.sbatch" <<JOB
#!/bin/sh
#SBATCH --job-name=tomewright
#SBATCH --array=1-$shards
#SBATCH --cpus-per-task=1
#SBATCH --output=$work/logs/run%x-%A_%a.jsonl
exec "$cli" --shard="\$SLURM_ARRAY_TASK_ID/$shards" --existing=keep --json -j "\$SLURM_CPUS_PER_TASK" \
    -0 --files-from="$work/books.lst" -o "$work/epub"
JOB

# Sums the batch lines of one run's logs: status counts, and each book's last status.
figures() {
    python3 - "$@" <<'PY'
import collections, json, sys
counts = collections.Counter()
books = collections.Counter()
for path in sys.argv[1:]:
    with open(path, encoding="utf-8") as log:
        for line in log:
            event = json.loads(line)
            if event["event"] == "batch":
                for key in ("finished", "failed", "kept", "stopped"):
                    counts[key] += event[key]
            elif event["status"] != "running":
                books[event["book"]] += 1
twice = [book for book, n in books.items() if n > 1]
print("  books reported: %d, reported more than once: %d" % (len(books), len(twice)))
print("  finished %(finished)d, failed %(failed)d, kept %(kept)d, stopped %(stopped)d" % counts)
PY
}

echo "Slurm on $host: $cpus CPUs, $shards array tasks, $count books from $books"
for run in 1 2; do
    start=$(date +%s.%N)
    sbatch --wait --parsable --job-name="$run" "$work/convert.sbatch" >/dev/null || true
    end=$(date +%s.%N)
    echo "run $run: $(awk "BEGIN { printf \"%.1f\", $end - $start }") s wall clock"
    figures "$work/logs/run$run-"*.jsonl
done
echo "EPUB books in $work/epub: $(find "$work/epub" -name '*.epub' | wc -l); logs in $work/logs"

#!/bin/bash
# Checks the IDS log database end to end: idslog.exe makes and fills it under Wine, and Debian's
# sqlite3 reads the file: table layouts, integrity rows, the exact texts of the tables and of the
# trimming trigger, trimming, local dates, awkward file names and the rebuild of outdated tables.
#
#   logs_match_sqlite3.sh <path of idslog.exe>
set -euo pipefail
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A zone away from UTC, so that a date stamped in UTC cannot pass. Written the POSIX way, which
# glibc and the Windows C runtime (whose local time SQLite's 'localtime' uses) read alike.
export TZ="DWT-5:45"

db="$work/not there yet/logs/ids.db"
ids() { wine "$tool" "$(winepath -w "$db")" "$@" </dev/null | tr -d '\r'; }
query() { sqlite3 -batch -init /dev/null "$db" "$1" 2>/dev/null; }
hex() { od -An -v -tx1 | tr -d ' \n' | tr 'a-f' 'A-F'; }
# The local wall clock in seconds since 1970, counted as if it were UTC.
local_seconds() { TZ=UTC0 date -d "$(date '+%F %T')" +%s; }

failures=0
check() {
  local what="$1" expected="$2" actual="$3"
  if [ "$actual" != "$expected" ]; then
    echo "FAIL $what"
    echo "  expected: $(printf '%s' "$expected" | cat -A)"
    echo "  actual:   $(printf '%s' "$actual" | cat -A)"
    failures=$((failures + 1))
  else
    echo "ok   $what"
  fi
}

crlf=$'\r\n'
tab=$'\t'
# The statements as the suite sends them.
create_integrity="CREATE TABLE IF NOT EXISTS DBIntegrity(${crlf}${tab}ID INTEGER PRIMARY KEY,${crlf}${tab}TableName TEXT,${crlf}${tab}Revision INTEGER NOT NULL DEFAULT 1,${crlf}${tab}RecordsLimit INTEGER NOT NULL DEFAULT 0);"
create_ids="CREATE TABLE IF NOT EXISTS IDSLogs(${crlf}${tab}ID INTEGER PRIMARY KEY,${crlf}${tab}Date INTEGER,${crlf}${tab}Event INTEGER,${crlf}${tab}FileName TEXT,${crlf}${tab}PID INTEGER,${crlf}${tab}Infection INTEGER);"
trigger="CREATE TRIGGER IDSLogs_AfterInsert AFTER INSERT ON IDSLogs${crlf}BEGIN${crlf}${tab}UPDATE IDSLogs SET Date = CASE WHEN New.Date IS NOT NULL THEN New.Date ELSE StrFTime('%s', 'now', 'localtime') END${crlf}${tab}${tab}WHERE ROWID = New.ROWID;${crlf}${crlf}${tab}DELETE FROM IDSLogs WHERE ID <= CASE WHEN (SELECT RecordsLimit FROM DBIntegrity WHERE TableName = 'IDSLogs') = 0 THEN 0${crlf}${tab}${tab}ELSE New.ID - (SELECT RecordsLimit FROM DBIntegrity WHERE TableName='IDSLogs') END;${crlf}END;"
# SQLite keeps a CREATE text without its closing semicolon, and a table's without IF NOT EXISTS.
stored() { local text="${1/IF NOT EXISTS /}"; printf '%s' "${text%;}" | hex; }
stored_sql() { query "SELECT hex(sql) FROM sqlite_master WHERE name = '$1';"; }

fresh_integrity="DBIntegrity|1|0
IDSLogs|1|0"
check_fresh_file() {
  check "$1: integrity rows" "$fresh_integrity" "$(query 'SELECT TableName, Revision, RecordsLimit FROM DBIntegrity ORDER BY ID;')"
  check "$1: trigger text" "$(stored "$trigger")" "$(stored_sql IDSLogs_AfterInsert)"
  check "$1: triggers" "IDSLogs_AfterInsert" "$(query "SELECT name FROM sqlite_master WHERE type = 'trigger';")"
  check "$1: IDSLogs text" "$(stored "$create_ids")" "$(stored_sql IDSLogs)"
}

# 1. A path in folders that do not exist: folders, file and tables are made.
ids
check "database file made" "yes" "$([ -f "$db" ] && echo yes || echo no)"
check "DBIntegrity layout" "0|ID|INTEGER|0||1
1|TableName|TEXT|0||0
2|Revision|INTEGER|1|1|0
3|RecordsLimit|INTEGER|1|0|0" "$(query 'PRAGMA table_info(DBIntegrity);')"
check "IDSLogs layout" "0|ID|INTEGER|0||1
1|Date|INTEGER|0||0
2|Event|INTEGER|0||0
3|FileName|TEXT|0||0
4|PID|INTEGER|0||0
5|Infection|INTEGER|0||0" "$(query 'PRAGMA table_info(IDSLogs);')"
check "DBIntegrity text" "$(stored "$create_integrity")" "$(stored_sql DBIntegrity)"
check_fresh_file "new file"
check "record count of the empty table" "0" "$(ids count)"

# 2. RecordsLimit 3: of rows 1 to 5, rows 3, 4 and 5 stay, each still the row inserted under its ID.
ids limit 3 insert 33 R1 1 253 insert 33 R2 2 253 insert 33 R3 3 253 insert 33 R4 4 253 insert 33 R5 5 253
check "rows kept under limit 3" "3:R3 4:R4 5:R5" "$(query "SELECT group_concat(ID || ':' || FileName, ' ') FROM IDSLogs;")"

# 3. Dates are the local wall clock; file names with quotes are stored as given.
names=("C:\\PROGRAM FILES\\O'BRIEN\\DIAL'ER.EXE" "x'); DROP TABLE IDSLogs; --")
before="$(local_seconds)"
ids limit 0 insert 65 "${names[0]}" 0 253 insert 65 "${names[1]}" 0 253
after="$(local_seconds)"
check "file name with quotes" "${names[0]}" "$(query 'SELECT FileName FROM IDSLogs WHERE ID = 6;')"
check "file name with a statement" "${names[1]}" "$(query 'SELECT FileName FROM IDSLogs WHERE ID = 7;')"
date="$(query 'SELECT Date FROM IDSLogs WHERE ID = 7;')"
check "Date ($date) is local seconds between $before and $after" "yes" \
  "$([ "$(query 'SELECT typeof(Date) FROM IDSLogs WHERE ID = 7;')" = integer ] &&
     [ "$date" -ge $((before - 1)) ] && [ "$date" -le $((after + 1)) ] && echo yes || echo no)"

# 4. An IDSLogs table whose revision is 0 or has no integrity row is rebuilt empty on the next open.
for damage in "UPDATE DBIntegrity SET Revision = 0 WHERE TableName = 'IDSLogs';" \
              "DELETE FROM DBIntegrity WHERE TableName = 'IDSLogs';"; do
  ids insert 42 KEPT 1 1
  query "$damage"
  check "record count after: $damage" "0" "$(ids count)"
  check "rows after: $damage" "0" "$(query 'SELECT count(*) FROM IDSLogs;')"
  check_fresh_file "after: $damage"
done

[ "$failures" -eq 0 ]

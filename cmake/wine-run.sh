#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGUMENT...]
# - PREFIX is the Wine prefix to use, made on the first run;
# - Wine stays silent: no debug channels, no .NET or HTML engine offered for install;
# - the program writes to files, passed on when it has ended. The Wine server and the
#   service processes that Wine starts along with a program stay for seconds after it and
#   keep its standard output: a pipe, such as ctest reads, would stay open until they end.
export WINEPREFIX="$1"
shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
trap 'exit 1' HUP INT TERM
wine "$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
exit "$status"

#!/usr/bin/env bash
# Plays the demo in a window with keys sent by xdotool: Space starts a round, Right held for a second moves the
# ship, F12 takes a screenshot, Esc quits. Usage: keys.sh ZOKDEMO DIR (run on an X display).
set -u
demo=$1
cd "$2" || exit 1
"$demo" -frames 1500 -audiofile keys.raw -scores keys.scores -config none.cfg -shots key >keys.out 2>&1 &
pid=$!
win=
for _ in $(seq 100); do
  win=$(xdotool search --name "zok demo" 2>/dev/null | head -n1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { kill "$pid"; exit 1; }
xdotool windowfocus --sync "$win"
sleep 0.5
xdotool key space
sleep 0.2
xdotool keydown Right
sleep 1
xdotool keyup Right
xdotool key F12
sleep 0.3
xdotool key Escape
wait "$pid"

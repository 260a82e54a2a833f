#!/bin/sh
# Runs the program for help2man. help2man needs two spaces between an option
# and its text; the help puts one after a long option's value name where the
# column is full, so that line gets a second one. Everything else is passed on.
# Usage: help_for_man.sh PROGRAM ARGS...
program=$1
shift
if [ "$1" = --help ]; then
  "$program" --help | sed -E 's/^(  (-[a-zA-Z],)?--[a-z-]+ [A-Z_]+) ([^ ])/\1  \3/'
else
  exec "$program" "$@"
fi

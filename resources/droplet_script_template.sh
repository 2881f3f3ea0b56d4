#!/bin/sh
# Exports movie files with Tavlora, using the preset and destination named below. Give it movie files as
# arguments, or drop them on the launcher saved beside it. Each file is added to Tavlora (started when it
# is not running), given the preset and destination, and put in the export queue.
#
# The preset and destination are asked for by their ids, so renaming them in Tavlora changes nothing here.

PRESET_NAME='<<PRESET_NAME>>'
PRESET='<<PRESET_UUID>>'
DESTINATION_NAME='<<DESTINATION_NAME>>'
DESTINATION='<<DESTINATION_UUID>>'
TAVLORA_PROGRAM='<<PROGRAM>>'

SERVICE=org.tavlora.Tavlora
OBJECT=/org/tavlora/Tavlora
# How long to wait for Tavlora to start, and for one movie to be read, in half seconds.
START_WAIT=${TAVLORA_START_WAIT:-60}
ADD_WAIT=${TAVLORA_ADD_WAIT:-240}
case $START_WAIT in '' | *[!0-9]*) START_WAIT=60 ;; esac
case $ADD_WAIT in '' | *[!0-9]*) ADD_WAIT=240 ;; esac

# Messages go to standard error and, since a launcher that files are dropped on has no terminal, to the
# desktop's notifications when notify-send is there.
say() {
    printf '%s\n' "$*" >&2
    if command -v notify-send >/dev/null 2>&1; then
        notify-send --app-name=Tavlora "Tavlora: $PRESET_NAME to $DESTINATION_NAME" "$*" >/dev/null 2>&1 || :
    fi
}

fail() {
    say "$*"
    status=1
}

# One call of Tavlora's scripting interface with string arguments, each passed to dbus-send as one
# "string:<value>" word. Prints the reply's string, if any; an error reply is printed on standard error
# and the call fails.
call() {
    method=$1
    shift
    for a; do
        set -- "$@" "string:$a"
        shift
    done
    reply=$(dbus-send --session --print-reply=literal --dest="$SERVICE" "$OBJECT" "$SERVICE.$method" "$@") ||
        return 1
    printf '%s\n' "$reply" | sed -e 's/^ *//' -e 's/ *$//'
}

# Whether Tavlora is on the bus. The answer is read whole before it is looked at: a reader that stops at
# the first match could end the pipe early and fail the call under "pipefail".
running() {
    owner=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$SERVICE" 2>/dev/null) || return 1
    case $owner in
    *true*) return 0 ;;
    *) return 1 ;;
    esac
}

if [ $# -eq 0 ]; then
    say "Give this script movie files, or drop them on its launcher."
    exit 2
fi

command -v dbus-send >/dev/null 2>&1 || {
    say "dbus-send is needed to talk to Tavlora (Debian package dbus-bin)."
    exit 1
}

if ! running; then
    if [ -x "$TAVLORA_PROGRAM" ]; then
        "$TAVLORA_PROGRAM" >/dev/null 2>&1 &
    else
        tavlora >/dev/null 2>&1 &
    fi
    n=0
    until running; do
        n=$((n + 1))
        if [ "$n" -gt "$START_WAIT" ]; then
            say "Tavlora did not start."
            exit 1
        fi
        sleep 0.5
    done
fi

status=0
for file in "$@"; do
    case $file in
    /*) ;;
    *) file=$PWD/$file ;;
    esac
    if [ ! -f "$file" ]; then
        fail "Not a file: $file"
        continue
    fi
    # The add is asynchronous: the movie becomes an item once Tavlora has read it. An item the file
    # already had is not the one to queue.
    before=$(call MediaItemForFile "$file") || { fail "Tavlora refused $file"; continue; }
    call AddMediaItem "$file" >/dev/null || { fail "Tavlora refused $file"; continue; }
    item=
    n=0
    while :; do
        item=$(call MediaItemForFile "$file") || item=
        if [ -n "$item" ] && [ "$item" != "$before" ]; then break; fi
        n=$((n + 1))
        if [ "$n" -gt "$ADD_WAIT" ]; then
            item=
            break
        fi
        sleep 0.5
    done
    if [ -z "$item" ]; then
        fail "Tavlora could not add $file"
        continue
    fi
    call SetMediaItemPreset "$item" "$PRESET" >/dev/null &&
        call SetMediaItemDestination "$item" "$DESTINATION" >/dev/null &&
        call AddToExportQueue "$item" >/dev/null ||
        fail "Tavlora could not queue $file"
done
exit $status

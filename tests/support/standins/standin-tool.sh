#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Stand-in for the three conversion tools (installed under each tool's name). It copies
# its input through, so the "EPUB" holds the book's bytes inside a tiny HTML page (the EPUB
# is written by standin_epub.py, beside it).
# Test controls, all from the environment:
#   TW_TOOL_LOG      file to which each run appends "tool|arg|arg..." (and wkhtmltopdf
#                    a "listing" line of the page's folder)
#   TW_FAIL_TOOL     this tool writes nothing and exits 1, after writing TW_FAIL_LINE (if
#                    set) on standard error with @INPUT@ made the file name of its input
#                    and @SCRATCH@ the folder it lies in;
#                    TW_FAIL_FILLER bytes of other output come first, and with
#                    TW_FAIL_SPLIT the line is written in two parts, a moment apart
#   TW_CRASH_TOOL    this tool ends by SIGABRT without a word
#   TW_TAKE_OUTPUT   Pdf2Epub first writes "taken" to this file (another program taking
#                    the output's name meanwhile)
#   TW_HANG_TOOL     this tool writes its process group to TW_PID_FILE and waits for a
#                    minute-long child; with TW_HANG_STUBBORN both ignore SIGTERM
#   TW_ESCAPE_TOOL   this tool first starts a minute-long child in a session of its own
#                    (setsid) and writes the child's pid to TW_ESCAPE_PID_FILE
#   TW_SHARED_MB     Pdf2Epub first maps this many MB of shared memory (python3), and
#                    fails as out of memory when it cannot
#   TW_EMPTY_EPUB    Pdf2Epub writes an empty file
#   TW_PLAIN_EPUB    Pdf2Epub copies its input through: a file that is no EPUB at all
#   TW_EPUB_WRITER   Pdf2Epub runs this python3 script (with TW_EPUB_WRITER_ARGS) and the
#                    output's name, which writes the EPUB
#   TW_EPUB_LINK     Pdf2Epub leaves a link to this file instead of an EPUB
#   TW_GIF_FILE      mobi2html puts this GIF beside the page as pic.gif and refers to it
#   TW_TOOL_DELAY    seconds each tool sleeps first
tool=$(basename "$0")
if [ -n "$TW_TOOL_LOG" ]; then
    { printf '%s' "$tool"; for arg in "$@"; do printf '|%s' "$arg"; done; printf '\n'; } >> "$TW_TOOL_LOG"
fi
[ -n "$TW_TOOL_DELAY" ] && sleep "$TW_TOOL_DELAY"
if [ "$TW_ESCAPE_TOOL" = "$tool" ]; then
    setsid sleep 60 &
    echo $! > "$TW_ESCAPE_PID_FILE.part" && mv "$TW_ESCAPE_PID_FILE.part" "$TW_ESCAPE_PID_FILE"
fi
if [ "$TW_HANG_TOOL" = "$tool" ]; then
    [ -n "$TW_HANG_STUBBORN" ] && trap '' TERM
    sleep 60 &
    read -r _ _ _ _ group _ < /proc/$$/stat
    echo "$group" > "$TW_PID_FILE.part" && mv "$TW_PID_FILE.part" "$TW_PID_FILE"
    wait
    exit 0
fi
if [ "$TW_CRASH_TOOL" = "$tool" ]; then
    kill -ABRT $$
fi
[ "$tool" = Pdf2Epub ] && [ -n "$TW_TAKE_OUTPUT" ] && echo taken > "$TW_TAKE_OUTPUT"
if [ "$tool" = Pdf2Epub ] && [ -n "$TW_SHARED_MB" ]; then
    python3 -c "import mmap, sys; mmap.mmap(-1, int(sys.argv[1]) << 20, mmap.MAP_SHARED)" "$TW_SHARED_MB" 2>/dev/null ||
        { echo "Pdf2Epub: out of memory" >&2; exit 1; }
fi
if [ "$TW_FAIL_TOOL" = "$tool" ]; then
    input=$1
    [ "$tool" = wkhtmltopdf ] && input=$5
    if [ -n "$TW_FAIL_FILLER" ]; then
        head -c "$TW_FAIL_FILLER" /dev/zero | tr '\0' '.' >&2
        echo >&2
    fi
    if [ -n "$TW_FAIL_LINE" ]; then
        line=$(printf '%s' "$TW_FAIL_LINE" | sed "s|@INPUT@|$(basename "$input")|; s|@SCRATCH@|$(dirname "$input")|")
        if [ -n "$TW_FAIL_SPLIT" ]; then
            printf '%s' "$(printf '%s' "$line" | cut -c1-6)" >&2
            sleep 0.3
            printf '%s\n' "$(printf '%s' "$line" | cut -c7-)" >&2
        else
            printf '%s\n' "$line" >&2
        fi
    fi
    exit 1
fi
case "$tool" in
mobi2html)
    mkdir -p "$2" || exit 1
    name=$(basename "$1")
    name=${name%.*}
    {
        printf '<html><body><pre>'
        cat "$1"
        printf '</pre>'
        if [ -n "$TW_GIF_FILE" ]; then
            cp "$TW_GIF_FILE" "$2/pic.gif"
            printf '<img src="pic.gif"/>'
        fi
        printf '</body></html>\n'
    } > "$2/$name.html"
    ;;
wkhtmltopdf)
    page=$5
    if [ -n "$TW_TOOL_LOG" ]; then
        printf 'listing %s\n' "$(ls "$(dirname "$page")" | tr '\n' ' ')" >> "$TW_TOOL_LOG"
    fi
    # Like the real tools, a later stage complains about what an earlier one left.
    if [ ! -s "$page" ]; then
        echo "wkhtmltopdf wrapper: wkhtmltopdf wrote no complete PDF (exit status 1)" >&2
        exit 1
    fi
    cat "$page" > "$6"
    ;;
Pdf2Epub)
    if [ ! -s "$1" ]; then
        echo "Pdf2Epub: cannot read PDF \"$1\": no such file" >&2
        exit 1
    fi
    if [ -n "$TW_EMPTY_EPUB" ]; then
        : > "$2"
    elif [ -n "$TW_EPUB_LINK" ]; then
        ln -s "$TW_EPUB_LINK" "$2"
    elif [ -n "$TW_PLAIN_EPUB" ]; then
        cat "$1" > "$2"
    elif [ -n "$TW_EPUB_WRITER" ]; then
        # shellcheck disable=SC2086
        python3 "$TW_EPUB_WRITER" $TW_EPUB_WRITER_ARGS "$2" || exit 1
    else
        python3 "$(dirname "$0")/standin_epub.py" "$1" "$2" || exit 1
    fi
    ;;
esac

#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the installed programs from there, as a user
# would after `cmake --install` or the Debian package: each finds its library, the shipped
# profiles and the samples through its own place on disk, also after the prefix has moved.
# Usage: installed_programs_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export RINGSMITH_CONFIG_DIR="$scratch/config" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
unset RINGSMITH_MIDI_CAPTURE

fail() { echo "FAIL: $*" >&2; exit 1; }

# An empty entry in a run path stands for the current folder: a program would load libraries
# from wherever it was started.
check_run_paths() {
  local file runpath
  for file in "$@"; do
    [ -f "$file" ] && [ ! -L "$file" ] || continue
    runpath=$({ readelf -d "$file" 2>/dev/null || true; } | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    case ":$runpath:" in
      *::*) [ -z "$runpath" ] || fail "$file has an empty entry in its run path: $runpath" ;;
    esac
  done
}
[ -e "$build/lib/ringsmith/libtonebase.so" ] || fail "the build tree has no lib/ringsmith/libtonebase.so"
check_run_paths "$build"/bin/* "$build"/lib/ringsmith/*.so

cmake --install "$build" --prefix "$scratch/first" >/dev/null
check_run_paths "$scratch/first"/bin/* "$scratch/first"/lib/ringsmith/*.so

for file in bin/ringtone lib/ringsmith/libtonebase.so lib/ringsmith/libplatform_midi_synth.so \
    share/bash-completion/completions/ringtone \
    share/ringsmith/Profiles/"Kestrel Pip.ini" share/ringsmith/samples/ringsmith-polyphony.mid \
    share/ringsmith/samples/ringsmith-demo.ott \
    share/applications/com.fenwright.RingsmithStudio.desktop \
    share/metainfo/com.fenwright.RingsmithStudio.metainfo.xml \
    share/mime/packages/com.fenwright.RingsmithStudio.xml \
    share/icons/hicolor/scalable/apps/com.fenwright.RingsmithStudio.svg \
    share/icons/hicolor/48x48/apps/com.fenwright.RingsmithStudio.png; do
  [ -e "$scratch/first/$file" ] || fail "the install lacks $file"
done

run_from() {
  local prefix=$1
  local info
  info=$("$prefix/bin/ringtone" info --profile "$prefix/share/ringsmith/Profiles/Kestrel Pip.ini" \
    "$prefix/share/ringsmith/samples/ringsmith-polyphony.mid") || fail "ringtone info failed from $prefix"
  grep -q '^SP-MIDI: *yes' <<<"$info" || fail "the sample read from $prefix is not SP-MIDI: $info"
  grep -q -F "$prefix/lib/ringsmith/libtonebase.so" "$RINGSMITH_CONFIG_DIR/classes.reg" ||
    fail "the registry does not name the library installed in $prefix"
  "$prefix/bin/ringtone" info "$prefix/share/ringsmith/samples/ringsmith-demo.ott" >/dev/null ||
    fail "the OTA sample does not open from $prefix"
  # The synthesizer's library is found beside the MIDI output's, wherever the prefix is.
  "$prefix/bin/ringtone" render "$prefix/share/ringsmith/samples/ringsmith-demo.ott" \
    -o "$scratch/demo.wav" >/dev/null || fail "render does not find the synthesizer from $prefix"
}

# The installed editor, headless: it opens the sample in its document windows, which registers
# the grid component from the prefix, and ends normally (status 1) when asked to.
run_editor_from() {
  local prefix=$1
  "$prefix/bin/ringsmith" --version >/dev/null || fail "ringsmith --version failed from $prefix"
  QT_QPA_PLATFORM=offscreen "$prefix/bin/ringsmith" \
    "$prefix/share/ringsmith/samples/ringsmith-polyphony.mid" >"$scratch/editor.log" 2>&1 &
  local editor=$!
  local waited=0
  until grep -q -F "$prefix/lib/ringsmith/libgridctrl.so" "$RINGSMITH_CONFIG_DIR/classes.reg" 2>/dev/null; do
    sleep 0.5
    waited=$((waited + 1))
    if [ "$waited" -gt 240 ] || ! kill -0 "$editor" 2>/dev/null; then
      kill "$editor" 2>/dev/null || true
      fail "the editor from $prefix did not open the sample's windows: $(cat "$scratch/editor.log")"
    fi
  done
  kill -TERM "$editor"
  local status=0
  wait "$editor" || status=$?
  [ "$status" -eq 1 ] || fail "the editor from $prefix ended with status $status: $(cat "$scratch/editor.log")"
}

run_from "$scratch/first"
run_editor_from "$scratch/first"
# Moved elsewhere, the same user's registry still names the old place: the programs register
# the library where it now is.
mv "$scratch/first" "$scratch/moved"
run_from "$scratch/moved"
run_editor_from "$scratch/moved"
if grep -q -F "$scratch/first/" "$RINGSMITH_CONFIG_DIR/classes.reg"; then
  fail "the registry still names the old prefix"
fi

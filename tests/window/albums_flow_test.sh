#!/usr/bin/env bash
# An album site made from the window: the "Albums" box ticked, the count above turning to the
# pictures of the whole tree (sidecars not counted), a comment typed at the end of the album
# stylesheet, "Generate site" clicked, and a page for the top folder and one for its sub-folder,
# each what mosaiko-cli --albums makes of the same tree with the stylesheet the window showed.
source "$(dirname "$0")/x_session.sh"
start_x

make_gallery_folders
mkdir -p "$source_dir/Day 2"
convert -size 120x80 gradient:orange-navy "$source_dir/sunset.png"
echo '<x:xmpmeta/>' > "$source_dir/sunset.xmp"
convert -size 60x90 plasma:fractal -seed 4 "$source_dir/Day 2/tall.jpg"

start_mosaiko
choose_folder "${select_source_at[@]}" "$source_dir"
choose_folder "${select_destination_at[@]}" "$destination"
xdotool windowsize --sync "$window" 640 480
sleep 0.5
click_at 18 197  # the "Albums" box, below the sliders
sleep 0.5
screenshot "$work/ticked.png"
click_at 300 300  # into the stylesheet editor
xdotool key --delay 100 ctrl+End Return
xdotool type --delay 60 '/* mine */'
sleep 0.5
click_at 55 352

for _ in $(seq 300); do
    [ -f "$destination/Day 2/index.html" ] && [ -f "$destination/index.html" ] && break
    sleep 0.1
done
[ -f "$destination/Day 2/index.html" ] || fail "no page for the sub-folder after 30 s"
sleep 1
grep -q 'name="viewport"' "$destination/index.html" || fail "the top page is not an album page"
grep -q 'href="Day%202/index.html"\|href="Day 2/index.html"' "$destination/index.html" ||
    fail "the top page does not link its album"
# The count line says 2 pictures: the sidecar is not one.
[ "$(colours_in "$work/ticked.png" 200x20+140+36)" -gt 2 ] || fail "no count shown with the box ticked"

# The album site's own rules and colours, with the comment after them.
stylesheet=$(sed -n '/^<style>$/,/^<\/style>$/{//!p}' "$destination/index.html")
for rule in 'display: grid;' 'grid-template-columns:' '@media (prefers-color-scheme: dark) {' '.cover {'; do
    grep -qF -- "$rule" <<<"$stylesheet" || fail "the album stylesheet lost \"$rule\" to the typed comment"
done
[ "$(tail -n 2 <<<"$stylesheet")" = $'}\n/* mine */' ] || fail "the typed comment does not end the stylesheet"
printf '%s' "$stylesheet" >"$work/shown.css"

close_and_expect_exit_0
XDG_CACHE_HOME="$work/cli-cache" "$MOSAIKO_CLI" --albums --no-progress --stylesheet "$work/shown.css" \
    "$source_dir" "$work/by-cli" >/dev/null 2>&1 ||
    fail "mosaiko-cli --albums failed on the same tree"
diff -r "$destination" "$work/by-cli" >&2 || fail "the window's album site differs from mosaiko-cli's"
echo "albums flow test passed"

#!/usr/bin/env bash
# A whole gallery made like a person makes it: both folders picked in the GTK chooser, the window
# enlarged until "Generate site" shows, a click on it, and the gallery waited for. It must be
# exactly what mosaiko-cli makes of the same folder.
source "$(dirname "$0")/x_session.sh"
start_x

make_gallery_folders
convert -size 120x80 gradient:orange-navy "$source_dir/sunset.png"
convert -size 60x90 plasma:fractal -seed 4 "$source_dir/tall.jpg"
convert -size 40x40 xc:teal "$source_dir/square.png"

start_mosaiko
choose_folder "${select_source_at[@]}" "$source_dir"
choose_folder "${select_destination_at[@]}" "$destination"

# The panel is taller than the 320 x 240 window; a person drags the window larger.
xdotool windowsize --sync "$window" 640 480
sleep 0.5
screenshot "$work/ready.png"
# "Generate site" in the enlarged window, below the stylesheet editor.
generate_at=(55 352)
click_at "${generate_at[@]}"

for _ in $(seq 300); do
    [ -f "$destination/index.html" ] && tail -n1 "$destination/index.html" | grep -qx '</body></html>' && break
    sleep 0.1
done
tail -n1 "$destination/index.html" | grep -qx '</body></html>' || fail "no complete gallery after 30 s"

# The job's end is seen within 100 ms; then the bar's place shows the line that says how the job
# ended ("Done: 3 pictures"), text on the background, and none of the bar's fill colour.
sleep 1
screenshot "$work/done.png"
bar_pixels=$(convert "$work/done.png" -crop 600x40+8+370 +repage txt:- | grep -ci '#E6B300' || true)
[ "$bar_pixels" -eq 0 ] || fail "the progress bar is still shown"
[ "$(colours_in "$work/done.png" 600x20+8+370)" -gt 2 ] || fail "no line says how the job ended"
kill -0 "$app_pid" || fail "the program ended during the job"
grep -q '^Creating dir ' "$work/app.out" || fail "no 'Creating dir' lines on stdout"

"$MOSAIKO_CLI" --no-progress "$source_dir" "$work/by-cli" >/dev/null 2>&1 ||
    { mkdir -p "$work/by-cli" && "$MOSAIKO_CLI" --no-progress "$source_dir" "$work/by-cli" >/dev/null; }
diff -r "$destination" "$work/by-cli" >&2 || fail "the window's gallery differs from mosaiko-cli's"
for name in sunset.png tall.jpg square.png; do
    cmp -s "$source_dir/$name" "$destination/img/$name" || fail "img/$name is not a copy of the picture"
done

close_and_expect_exit_0
echo "user flow test passed"

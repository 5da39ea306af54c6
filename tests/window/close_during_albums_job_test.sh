#!/usr/bin/env bash
# Closing the window while an album site is made: the job takes no new picture, the pictures under
# way are finished and recorded, and the program then ends with status 0; the next run makes only
# the rest.
source "$(dirname "$0")/x_session.sh"
start_x
make_gallery_folders
# Enough work for two cores to be busy for seconds (the program inherits this shell's cores).
taskset -cp 0,1 $$ >/dev/null
convert -size 2000x2000 gradient:red-blue "$source_dir/big-00.png"
for i in $(seq -w 1 29); do cp "$source_dir/big-00.png" "$source_dir/big-$i.png"; done
start_mosaiko
choose_folder "${select_source_at[@]}" "$source_dir"
choose_folder "${select_destination_at[@]}" "$destination"
xdotool windowsize --sync "$window" 640 480
sleep 0.5
click_at 18 197  # the "Albums" box
sleep 0.5
click_at 55 352
# An album run prints nothing per picture: its thumbnails in the site say that it is under way.
thumbnails() { find "$destination" -name '*.webp' 2>/dev/null | wc -l; }
for _ in $(seq 100); do
    [ "$(thumbnails)" -ge 4 ] && break
    sleep 0.05
done
[ "$(thumbnails)" -ge 4 ] || fail "the job did not start"
close_and_expect_exit_0
[ -f "$destination/index.html" ] && fail "the job had already ended: the test did not close during a job"
# The steps under way were finished: no thumbnail was left empty, no copy cut short.
empty=$(find "$destination" -type f -size 0)
[ -z "$empty" ] || fail "the close left empty files: $empty"
# The window's record is where mosaiko-cli looks for it, under the session's home.
"$MOSAIKO_CLI" --albums --no-progress "$source_dir" "$destination" >/dev/null 2>"$work/cli.err" ||
    fail "mosaiko-cli --albums failed after the window closed: $(cat "$work/cli.err")"
made=$(sed -n 's/.*albums: \([0-9]*\) pictures made, \([0-9]*\) up to date.*/\1 \2/p' "$work/cli.err")
read -r made_now up_to_date <<<"$made"
[ "${up_to_date:-0}" -ge 2 ] || fail "the next run made everything again: $(cat "$work/cli.err")"
echo "close-during-albums-job test passed ($made_now made, $up_to_date kept)"

#include "gallery/albums/album_page.h"

namespace mosaiko {

// Tiles are laid out by a grid whose columns are as wide as the screen allows (two on a phone,
// about five on a laptop, never sideways scrolling). Every picture fills a square box whose size
// comes from the column alone, so nothing moves as thumbnails arrive, and rows of landscapes,
// portraits and panoramas line up as one even mosaic; the whole picture is one click away. Five columns on a 1280 x 900 window keep what Chromium loads ahead of the reader
// (the window and 1250 px below it) to about 45 thumbnails. Colours follow the reader's light or
// dark scheme.
const std::string_view album_stylesheet = R"css(:root {
	color-scheme: light dark;
	--page: #f4f2ee;
	--ink: #1e1d1a;
	--muted: #6f6b64;
	--tile: #e4e0d8;
	--accent: #2a5fc4;
}
@media (prefers-color-scheme: dark) {
	:root {
		--page: #121315;
		--ink: #ecebe7;
		--muted: #9c9a94;
		--tile: #1e2023;
		--accent: #8fb3ff;
	}
}
*, *::before, *::after {
	box-sizing: border-box;
}
html {
	-webkit-text-size-adjust: 100%;
	text-size-adjust: 100%;
}
body {
	margin: 0;
	padding: clamp(12px, 3vw, 40px);
	background: var(--page);
	color: var(--ink);
	font: 16px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "Noto Sans", "DejaVu Sans", sans-serif;
}
header {
	margin-bottom: clamp(16px, 2.5vw, 28px);
}
.crumbs {
	color: var(--muted);
	font-size: 0.95rem;
}
.crumbs a {
	color: inherit;
	text-decoration: none;
}
.crumbs a:hover {
	color: var(--accent);
	text-decoration: underline;
}
h1 {
	margin: 0.1em 0 0;
	font-size: clamp(1.6rem, 1.2rem + 2vw, 2.6rem);
	font-weight: 650;
	line-height: 1.15;
	letter-spacing: -0.015em;
	overflow-wrap: anywhere;
}
.albums, .pictures {
	display: grid;
	gap: clamp(6px, 1vw, 12px);
}
.albums {
	grid-template-columns: repeat(auto-fill, minmax(clamp(150px, 22vw, 300px), 1fr));
	gap: clamp(14px, 2vw, 24px) clamp(10px, 1.6vw, 20px);
	margin-bottom: clamp(24px, 4vw, 44px);
}
.pictures {
	grid-template-columns: repeat(auto-fill, minmax(clamp(140px, 17vw, 260px), 1fr));
}
main a {
	color: inherit;
	text-decoration: none;
	border-radius: 8px;
}
a:focus-visible {
	outline: 2px solid var(--accent);
	outline-offset: 3px;
}
main img, .cover {
	display: block;
	width: 100%;
	height: auto;
	border-radius: 8px;
	background: var(--tile);
}
.pictures img {
	aspect-ratio: 1;
	object-fit: cover;
}
/* A film's tile: a play mark and its length in a pill over the thumbnail's corner, light on a
   dark shade in either scheme, so that it reads on any picture. */
.pictures a {
	position: relative;
}
/* A tile is a square whatever it holds, so the browser may skip laying out and painting the
   tiles out of view (thousands in a big album) without anything moving as they come into view. */
.pictures > a {
	display: block;
	aspect-ratio: 1;
	content-visibility: auto;
	contain-intrinsic-size: auto none;
}
.pictures .film-mark {
	position: absolute;
	left: 6px;
	bottom: 6px;
	padding: 1px 8px 1px 6px;
	border-radius: 999px;
	background: rgba(0, 0, 0, 0.68);
	color: #ffffff;
	font-size: 0.8rem;
	font-variant-numeric: tabular-nums;
	line-height: 1.5;
	pointer-events: none;
}
/* The links between the pages of an album too big for one. */
.pages {
	display: flex;
	flex-flow: row wrap;
	gap: 4px 10px;
	margin: 0 0 clamp(12px, 2vw, 20px);
	font-variant-numeric: tabular-nums;
}
.pictures + .pages {
	margin: clamp(12px, 2vw, 20px) 0 0;
}
.pages a, .pages span {
	display: inline-block;
	min-width: 2.75em;
	padding: 0.45em 0.6em;
	border-radius: 8px;
	text-align: center;
}
.pages a {
	color: var(--accent);
	background: var(--tile);
}
.pages span {
	font-weight: 650;
}
.cover {
	aspect-ratio: 4 / 3;
	object-fit: cover;
}
.album .name {
	display: block;
	margin-top: 8px;
	font-weight: 600;
	overflow-wrap: anywhere;
}
.album .count {
	display: block;
	color: var(--muted);
	font-size: 0.9rem;
}
/* An album's tile shows the first lines of its text; its page shows the whole text in a column
   the eye can follow, its links marked as links, its pictures no wider than the column. */
.album .summary {
	display: -webkit-box;
	-webkit-box-orient: vertical;
	-webkit-line-clamp: 2;
	overflow: hidden;
	font-size: 0.9rem;
	overflow-wrap: anywhere;
}
.album-text {
	max-width: 42rem;
	margin-bottom: clamp(20px, 3.5vw, 36px);
	overflow-wrap: break-word;
}
.album-text > :first-child {
	margin-top: 0;
}
.album-text a {
	color: var(--accent);
	text-decoration: underline;
}
.album-text img {
	display: inline;
	width: auto;
	max-width: 100%;
}
.album-text pre {
	white-space: pre-wrap;
}
.album-text blockquote {
	margin-left: 0;
	padding-left: 1em;
	border-left: 3px solid var(--tile);
}
@media (hover: hover) {
	main a:hover img {
		filter: brightness(1.08);
	}
	.album:hover .name {
		color: var(--accent);
	}
})css";

}  // namespace mosaiko

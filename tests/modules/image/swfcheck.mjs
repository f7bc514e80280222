// Prints what the swf-parser package reads from a movie, one line per header and tag, so that a
// test can compare it with what the maker wrote:
//   node swfcheck.mjs <swf-parser lib/index.mjs> MOVIE [SOURCE.jpg ...]
// A JPEG bitmap is compared with the next source given: its data must be FF D9 FF D8, the
// source's bytes, FF D9.
import fs from "fs";
import { pathToFileURL } from "url";

const [library, moviePath, ...sources] = process.argv.slice(2);
const { parseSwf } = await import(pathToFileURL(library).href);
const movie = parseSwf(fs.readFileSync(moviePath));
const h = movie.header;
const out = [];
const pixels = (twips) => twips / 20;
out.push(`version ${h.swfVersion} frame ${pixels(h.frameSize.xMax - h.frameSize.xMin)}x${pixels(h.frameSize.yMax - h.frameSize.yMin)}` +
         ` rate ${h.frameRate.epsilons / 256} frames ${h.frameCount}`);
const hex = (c) => [c.r, c.g, c.b].map((v) => v.toString(16).padStart(2, "0")).join("");
for (const tag of movie.tags) {
  switch (tag.type) {
    case 56:
      out.push(`background ${hex(tag.color)}`);
      break;
    case 5: {
      let line = `bitmap ${tag.id} ${tag.mediaType} ${tag.width}x${tag.height}`;
      if (tag.mediaType === "image/jpeg") {
        const source = sources.length ? fs.readFileSync(sources.shift()) : Buffer.alloc(0);
        const framed = Buffer.concat([Buffer.from([0xff, 0xd9, 0xff, 0xd8]), source, Buffer.from([0xff, 0xd9])]);
        line += Buffer.from(tag.data).equals(framed) ? " source-bytes" : " other-bytes";
      }
      out.push(line);
      break;
    }
    case 22: {
      const b = tag.bounds;
      const fills = tag.shape.initialStyles.fill.map((f) => f.color ? `solid ${hex(f.color)}` :
        `${f.bitmapId}@${f.matrix.scaleX.epsilons / 65536},${f.matrix.scaleY.epsilons / 65536}+${f.matrix.translateX},${f.matrix.translateY}`);
      const records = tag.shape.records;
      const parts = records.map((r) => (r.type === 1 ? `move ${r.moveTo.x},${r.moveTo.y} fill ${r.rightFill}` : `edge ${r.delta.x},${r.delta.y}`));
      out.push(`shape ${tag.id} bounds ${b.xMin},${b.xMax},${b.yMin},${b.yMax} fills ${fills.join(" ")} lines ${tag.shape.initialStyles.line.length}` +
               ` records ${records.length}: ${parts.join("; ")}`);
      break;
    }
    case 49:
      out.push(`place depth ${tag.depth} character ${tag.characterId}${tag.matrix ? " matrix" : ""}`);
      break;
    case 54:
      out.push(`remove depth ${tag.depth}`);
      break;
    case 58:
      out.push("frame");
      break;
    default:
      out.push(`tag ${tag.type}`);
  }
}
console.log(out.join("\n"));

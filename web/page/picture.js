// The live picture while listening: the two tones' levels and the noise
// floor over the last seconds, in the colours of text2wav inspect --svg.
import { LevelWindowSeconds } from './levels.js';

const ShownSeconds = 10;
const TopDb = 0;
const BottomDb = -100;
const Lines = [['space', '#1f5fbf', 2], ['mark', '#d2461e', 2], ['noise', '#6b6b6b', 1.5]];

export function createPicture(canvas) {
    const capacity = Math.round(ShownSeconds / LevelWindowSeconds);
    let levels = [];

    function draw() {
        const ratio = window.devicePixelRatio || 1;
        const width = canvas.clientWidth;
        const height = canvas.clientHeight;
        canvas.width = Math.round(width * ratio);
        canvas.height = Math.round(height * ratio);
        const g = canvas.getContext('2d');
        g.setTransform(ratio, 0, 0, ratio, 0, 0);
        g.clearRect(0, 0, width, height);
        const left = 44;
        const y = (db) => ((TopDb - Math.max(BottomDb, Math.min(TopDb, db))) / (TopDb - BottomDb)) * (height - 8) + 4;
        const x = (i) => left + (i / (capacity - 1)) * (width - left - 4);
        g.font = '11px sans-serif';
        g.fillStyle = '#444';
        g.strokeStyle = '#ddd';
        g.lineWidth = 1;
        for (let db = TopDb; db >= BottomDb; db -= 20) {
            g.beginPath();
            g.moveTo(left, y(db));
            g.lineTo(width - 4, y(db));
            g.stroke();
            g.fillText(`${db} dB`, 2, y(db) + 4);
        }
        const offset = capacity - levels.length;
        for (const [key, colour, lineWidth] of Lines) {
            g.strokeStyle = colour;
            g.lineWidth = lineWidth;
            g.beginPath();
            levels.forEach((level, i) => (i ? g.lineTo : g.moveTo).call(g, x(offset + i), y(level[key])));
            g.stroke();
        }
    }

    return {
        add(windows) {
            levels = levels.concat(windows).slice(-capacity);
            draw();
        },
        clear() {
            levels = [];
            draw();
        },
    };
}

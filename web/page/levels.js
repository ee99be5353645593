// The live picture's measures: over each 20 ms window of a mono stream, the
// level of each tone and the noise floor, by a Goertzel filter a frequency.
// As text2wav inspect draws them: the amplitude, in dBFS, of a tone of the
// window's energy at that frequency; the floor is the mean energy at 375 and
// 1625 Hz (between hum harmonics, away from both tones), smoothed.
const WindowSeconds = 0.02;          // one bit of the format
const Frequencies = [600, 1200, 375, 1625];  // space, mark, then the noise bins
const FloorSmoothing = 0.25;         // per window: about 80 ms, as the receiver's floor

function toneDb(energy, n) {
    const power = (4 * energy) / (n * n);
    return power > 0 ? 10 * Math.log10(power) : -Infinity;
}

export function createLevels(sampleRate) {
    const n = Math.round(WindowSeconds * sampleRate);
    const coefficients = Frequencies.map((f) => 2 * Math.cos((2 * Math.PI * f) / sampleRate));
    const s1 = new Float64Array(Frequencies.length);
    const s2 = new Float64Array(Frequencies.length);
    let filled = 0;
    let floor = null;

    function closeWindow() {
        const energy = coefficients.map((c, b) => s1[b] * s1[b] + s2[b] * s2[b] - c * s1[b] * s2[b]);
        const noise = (energy[2] + energy[3]) / 2;
        floor = floor === null ? noise : floor + (noise - floor) * FloorSmoothing;
        s1.fill(0);
        s2.fill(0);
        filled = 0;
        return { space: toneDb(energy[0], n), mark: toneDb(energy[1], n), noise: toneDb(floor, n) };
    }

    // The windows that `samples` completed, in order.
    return function measure(samples) {
        const windows = [];
        for (const x of samples) {
            for (let b = 0; b < coefficients.length; b++) {
                const s = x + coefficients[b] * s1[b] - s2[b];
                s2[b] = s1[b];
                s1[b] = s;
            }
            if (++filled === n) windows.push(closeWindow());
        }
        return windows;
    };
}

export const LevelWindowSeconds = WindowSeconds;

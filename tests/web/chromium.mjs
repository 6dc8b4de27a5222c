// Debian's chromium as the tests start it.
import fs from 'node:fs';
import path from 'node:path';

// CHROMIUM when set, else chromium on PATH.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('chromium is not on PATH (set CHROMIUM to its path)');
}

// A fresh profile in profileDir, nothing fetched in the background; the
// sandbox only off for root, where chromium refuses to start with it.
export function chromiumArgs(profileDir) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profileDir}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return args;
}

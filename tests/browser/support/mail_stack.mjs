// The real mail servers of tests/support/mailstack.py (Dovecot, Postfix) on
// loopback for the browser tests, and the mails that arrive in them, parsed
// by tests/support/mail_inspect.py with Python's email package.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = process.env.QAVO_SOURCE_DIR ?? path.resolve(here, '../../..');
const stackScript = path.join(sourceDir, 'tests/support/mailstack.py');
const inspectScript = path.join(sourceDir, 'tests/support/mail_inspect.py');

// users: [[name, password]]; returns the stack's description (mailstack.py
// info) with `settings` for the gateway, `messages(user, wait)`,
// `deliver(user, file)` and `stop()`.
export function startMailStack(users) {
  const args = [stackScript, 'start'];
  for (const [name, password] of users) args.push('--user', `${name}:${password}`);
  const info = JSON.parse(execFileSync('python3', args, { encoding: 'utf8' }));
  return {
    ...info,
    settings: {
      pop3_server: info.pop3_host, pop3_port: info.pop3_port,
      smtp_server: info.smtp_host, smtp_port: info.smtp_port,
    },
    messages: (user, wait = 0) => JSON.parse(execFileSync(
      'python3', [inspectScript, '--state', info.state_dir, user, '--wait', String(wait)], { encoding: 'utf8' })),
    deliver: (user, file) => execFileSync('python3', [stackScript, 'deliver', '--state', info.state_dir, user, file]),
    stop: () => execFileSync('python3', [stackScript, 'stop', '--state', info.state_dir]),
  };
}

// Drives the real QORMCPServer with the official MCP client, the way an
// assistant's client does: start-up failures, initialize, the tool list, a
// call of every tool, an error result and an unknown tool.
//
// node e2e.mjs <QORMCPServer> [<notebook maker> <sample files folder>]
// The happy path needs the MariaDB test service (QOR_TEST_MARIADB_*) and the
// notebook maker; without them it is skipped (exit 77) unless CI=true. The
// file tools need the WebDAV test service (QOR_TEST_WEBDAV_*) too: the sample
// file of every viewer format is uploaded and parsed by the real viewers.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { ListRootsRequestSchema } from '@modelcontextprotocol/sdk/types.js';
import { pathToFileURL } from 'node:url';

const [serverBin, notebookMaker, sampleFiles] = process.argv.slice(2);
const SKIP = 77;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-mcp-e2e-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// A private settings store: the server reads $XDG_CONFIG_HOME/Brask QOR3/Settings.ini.
function settingsHome(name, values) {
  const home = path.join(work, name);
  const dir = path.join(home, 'Brask QOR3');
  fs.mkdirSync(dir, { recursive: true });
  if (values) {
    const lines = ['[Settings]', ...Object.entries(values).map(([k, v]) => `${k}=${v}`)];
    fs.writeFileSync(path.join(dir, 'Settings.ini'), lines.join('\n') + '\n');
  }
  return home;
}

function serverEnv(home) {
  return { XDG_CONFIG_HOME: home, XDG_STATE_HOME: path.join(work, 'state'), HOME: work, PATH: process.env.PATH,
           TZ: process.env.TZ ?? 'UTC' };
}

// Runs the server to its end with the given input; resolves with what it wrote.
function runRaw(env, input) {
  return new Promise((resolve, reject) => {
    const child = spawn(serverBin, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '', stderr = '';
    child.stdout.on('data', d => (stdout += d));
    child.stderr.on('data', d => (stderr += d));
    child.on('error', reject);
    child.on('close', code => resolve({ code, stdout, stderr }));
    child.stdin.end(input);
  });
}

async function misconfiguredStarts() {
  const cases = [
    { name: 'no settings', values: null, message: 'Fatal: QOR3 settings not found in registry' },
    { name: 'local mode', values: { DBMode: 0 }, message: 'Fatal: QOR3 is not configured for remote MySQL (DBMode <> 1)' },
  ];
  const init = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: {} }) + '\n';
  for (const c of cases) {
    const r = await runRaw(serverEnv(settingsHome(c.name.replace(/ /g, '_'), c.values)), init);
    assert.equal(r.code, 1, `${c.name}: exit code`);
    assert.equal(r.stdout, '', `${c.name}: nothing on standard output`);
    const fatal = r.stderr.split('\n').filter(l => l.startsWith('Fatal: '));
    assert.equal(fatal.length, 1, `${c.name}: one Fatal line in ${JSON.stringify(r.stderr)}`);
    assert.ok(fatal[0].startsWith(c.message), `${c.name}: ${fatal[0]}`);
  }
  // The official client sees the process end without a reply.
  const transport = new StdioClientTransport({ command: serverBin, env: serverEnv(settingsHome('sdk_local', { DBMode: 0 })),
                                               stderr: 'pipe' });
  const client = new Client({ name: 'qor-e2e', version: '1.0.0' });
  await assert.rejects(client.connect(transport, { timeout: 10000 }));
  await client.close().catch(() => {});
  console.log('ok - misconfigured starts end with exit code 1 and one Fatal line');
}

// A database server that cannot be reached, or is not trusted: the client
// connects, and each tool call says why the notebook cannot be reached.
async function unreachableDatabase() {
  const cases = [
    { name: 'unreachable database', values: { DBMode: 1, RemoteServer: '127.0.0.1', RemotePort: 1, RemoteDatabase: 'none',
                                              RemoteUser: 'x', RemoteAcceptedNoTLS: '127.0.0.1:1' },
      says: "The notebook's database cannot be reached: Can't connect" },
    { name: 'untrusted database', values: { DBMode: 1, RemoteServer: '127.0.0.1', RemotePort: 1, RemoteDatabase: 'none',
                                            RemoteUser: 'x' },
      says: 'RemoteAcceptedNoTLS' },
  ];
  for (const c of cases) {
    const transport = new StdioClientTransport({ command: serverBin,
                                                 env: serverEnv(settingsHome(c.name.replace(/ /g, '_'), c.values)),
                                                 stderr: 'pipe' });
    const client = new Client({ name: 'qor-e2e', version: '1.0.0' });
    await client.connect(transport, { timeout: 10000 });
    const r = await client.callTool({ name: 'list_projects', arguments: {} });
    assert.equal(r.isError, true, c.name);
    assert.ok(text(r).includes(c.says), `${c.name}: ${text(r)}`);
    await client.close();
  }
  console.log('ok - a database that cannot be reached or trusted is told to each tool call');
}

function mariaDb() {
  const e = process.env;
  if (!e.QOR_TEST_MARIADB_PORT) return null;
  return { host: e.QOR_TEST_MARIADB_HOST, port: e.QOR_TEST_MARIADB_PORT, user: e.QOR_TEST_MARIADB_USER,
           password: e.QOR_TEST_MARIADB_PASSWORD, ca: e.QOR_TEST_MARIADB_CA ?? '' };
}

function text(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

// "tools/list" in registration order: navigation, values, files, metadata, writing.
const ALL_TOOLS = [
  'list_projects', 'list_folders', 'list_items', 'get_item', 'search',
  'get_values', 'query_values', 'list_value_types', 'correlate_values',
  'list_files', 'list_file_types', 'extract_file_data', 'extract_file_key_values',
  'list_tags', 'get_item_links', 'list_equipment', 'list_action_types', 'get_protocols', 'get_audit_log',
  'get_comments', 'get_signatures', 'list_users', 'get_project_stats', 'list_audit_rules',
  'create_project', 'create_folder', 'create_item', 'upload_file', 'rename_file', 'add_value', 'move_item',
  'move_folder'];
const FILE_TOOLS = ['list_files', 'list_file_types', 'extract_file_data', 'extract_file_key_values'];

// One real call of each metadata and write tool, in the order of the tool list.
async function metadataAndWriteTools(call, ids, client, roots) {
  assert.ok(Array.isArray((await call('list_tags', {})).tags));
  assert.ok(Array.isArray((await call('get_item_links', { item_id: ids.item_id })).links));
  assert.ok(Array.isArray((await call('list_equipment', {})).equipment));
  assert.ok(Array.isArray((await call('list_action_types', {})).action_types));
  assert.ok(Array.isArray((await call('get_protocols', { item_id: ids.item_id })).protocols));
  assert.ok(Array.isArray((await call('get_audit_log', { limit: 5 })).audit_log));
  assert.deepEqual(await call('get_comments', { item_id: ids.item_id }), { comments: [] });
  assert.deepEqual(await call('get_signatures', { item_id: ids.item_id }), { signatures: [] });
  const users = (await call('list_users', {})).users;
  assert.ok(users.some(u => u.username === ids.username && u.role === 'PowerUser' && !('password' in u)));
  const stats = await call('get_project_stats', { project_id: ids.project_id });
  assert.ok(stats.item_count >= 1 && Array.isArray(stats.recent_activity));
  assert.ok(Array.isArray((await call('list_audit_rules', {})).rules));

  const project = await call('create_project', { title: 'E2E project', description: 'made by the client' });
  assert.match(project.file_folder, /^\[\d{5}\]E2E project$/);
  const folder = await call('create_folder', { project_id: project.id, title: 'Batch' });
  const item = await call('create_item', { project_id: project.id, folder_id: folder.id, title: 'Run',
                                           item_type: 'Testing', level: 'Proc' });
  assert.deepEqual(item, { id: item.id, title: 'Run', level: 'Proc', type: 'Testing' });
  // Uploads read only from the client's roots: first a folder beside the file.
  const shared = path.join(work, 'shared');
  fs.mkdirSync(shared, { recursive: true });
  const local = path.join(work, 'upload.csv');
  fs.writeFileSync(local, '1,2,3\n');
  fs.symlinkSync('/etc/passwd', path.join(shared, 'passwd.csv'));
  const link = path.join(shared, 'passwd.csv');
  for (const [p, why] of [[local, `is outside the folders this client shares (its roots: ${shared}).`],
                          [link, 'is a symbolic link; an upload reads a file only by its own path.'],
                          [`${shared}/../upload.csv`, `is outside the folders this client shares (its roots: ${shared}).`]]) {
    const refused = await client.callTool({ name: 'upload_file',
                                            arguments: { item_id: item.id, file_path: p, file_type_id: ids.file_type_id } });
    assert.equal(refused.isError, true, p);
    assert.equal(text(refused), `Access denied: ${p} ${why}`);
  }
  // The client says its roots changed; the upload that follows at once waits for them.
  roots.list = [{ uri: pathToFileURL(work).href, name: 'work' }];
  await client.sendRootsListChanged();
  const file = await call('upload_file', { item_id: item.id, file_path: local, file_type_id: ids.file_type_id });
  assert.equal(file.title, 'upload');
  assert.equal(file.hash, crypto.createHash('md5').update('1,2,3\n').digest('hex'));
  assert.match(file.full_name, /^\[\d{4}\]upload\.dat$/);
  const renamed = await call('rename_file', { file_id: file.id, new_title: 'Renamed' });
  assert.match(renamed.full_name, /^\[\d{4}\]Renamed\.dat$/);
  const value = await call('add_value', { item_id: item.id, value: 1.5, value_type_id: ids.power_type_id });
  assert.equal(value.value, 1.5);
  const moved = await call('move_item', { item_id: item.id, target_project_id: ids.project_id,
                                          target_folder_id: ids.folder_id });
  assert.equal(moved.moved_count, 1);
  const movedFolder = await call('move_folder', { folder_id: folder.id, target_project_id: ids.project_id });
  assert.equal(movedFolder.moved_items, 0);
  const audit = (await call('get_audit_log', { limit: 8 })).audit_log.map(a => a.description);
  assert.equal(audit.length, 8);
  for (const d of audit) assert.match(d, /^MCP: /);
}

// A private folder of the WebDAV test service, so files of earlier runs never collide.
async function davFolder() {
  const e = process.env;
  const url = `${e.QOR_TEST_WEBDAV_URL.replace(/\/?$/, '/')}qor_e2e_${process.pid}/`;
  const headers = { Authorization: 'Basic ' + Buffer.from(`${e.QOR_TEST_WEBDAV_USER}:${e.QOR_TEST_WEBDAV_PASSWORD}`).toString('base64') };
  await fetch(url, { method: 'DELETE', headers });
  const made = await fetch(url, { method: 'MKCOL', headers });
  assert.equal(made.status, 201, `MKCOL ${url}`);
  return { url, remove: () => fetch(url, { method: 'DELETE', headers }) };
}

async function servesANotebook(db) {
  const database = `qor_e2e_${process.pid}`;
  const dav = await davFolder();
  const withFiles = Boolean(sampleFiles);
  if (!withFiles && process.env.CI === 'true') throw new Error('sample files missing under CI');
  // The maker creates the schema and a small notebook and prints its ids.
  const ids = JSON.parse(execFileSync(notebookMaker, withFiles ? ['--demo-files', sampleFiles] : [], {
    env: { ...process.env, QOR_NOTEBOOK_DATABASE: database, QOR_TEST_WEBDAV_URL: dav.url }, encoding: 'utf8' }));
  // The server proves itself by its CA; one started without TLS is accepted as such.
  const trust = db.ca ? { RemoteCAFile: db.ca } : { RemoteAcceptedNoTLS: `${db.host}:${db.port}` };
  const home = settingsHome('served', {
    DBMode: 1, RemoteServer: db.host, RemotePort: db.port, RemoteDatabase: database, RemoteUser: db.user,
    RemotePassword: db.password, ...trust, StorageRoot: path.join(work, 'storage'),
    WebDAVUrl: dav.url, WebDAVUser: process.env.QOR_TEST_WEBDAV_USER ?? '',
    WebDAVPassword: process.env.QOR_TEST_WEBDAV_PASSWORD ?? '', 'Login.LastUsername': ids.username });
  const transport = new StdioClientTransport({ command: serverBin, env: serverEnv(home), stderr: 'pipe' });
  let diagnostics = '';
  transport.stderr.on('data', d => (diagnostics += d));
  // The client shares one folder at first (uploads read only from there).
  const roots = { list: [{ uri: pathToFileURL(path.join(work, 'shared')).href, name: 'shared' }], asked: 0 };
  const client = new Client({ name: 'qor-e2e', version: '1.0.0' }, { capabilities: { roots: { listChanged: true } } });
  client.setRequestHandler(ListRootsRequestSchema, async () => {
    roots.asked += 1;
    return { roots: roots.list };
  });
  try {
    await client.connect(transport, { timeout: 20000 });
    assert.deepEqual(client.getServerVersion(), { name: 'qor-mcp-server', version: '1.0.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    await client.ping();

    const { tools } = await client.listTools();
    const names = tools.map(t => t.name);
    assert.deepEqual(names, ALL_TOOLS);
    for (const t of tools) {
      assert.equal(t.inputSchema.type, 'object', t.name);
      const props = Object.keys(t.inputSchema.properties ?? {});
      for (const r of t.inputSchema.required ?? []) assert.ok(props.includes(r), `${t.name}: required ${r}`);
      for (const p of Object.values(t.inputSchema.properties ?? {}))
        assert.ok(['integer', 'number', 'string', 'boolean'].includes(p.type), `${t.name}: ${p.type}`);
      assert.ok(t.description.length > 0);
    }

    const called = [];
    const call = async (name, args) => {
      if (!called.includes(name)) called.push(name);
      const r = await client.callTool({ name, arguments: args });
      assert.ok(!r.isError, `${name}: ${text(r)}`);
      return JSON.parse(text(r));
    };
    const projects = (await call('list_projects', {})).projects;
    assert.ok(projects.some(p => p.id === ids.project_id && p.item_count >= 1));
    assert.ok(Array.isArray((await call('list_folders', { project_id: ids.project_id })).folders));
    const items = (await call('list_items', { project_id: ids.project_id })).items;
    assert.ok(items.some(i => i.id === ids.item_id));
    const item = await call('get_item', { item_id: ids.item_id });
    assert.equal(item.id, ids.item_id);
    assert.match(item.created_date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$/);
    const found = (await call('search', { query: item.title })).results;
    assert.ok(found.some(r => r.item_id === ids.item_id && r.kind === 'Item' && r.matched_field === 'Title'),
              JSON.stringify(found));
    // A project the user cannot read is answered as one that does not exist.
    const elsewhere = await client.callTool({ name: 'search', arguments: { query: item.title, project_id: 987654321 } });
    assert.equal(elsewhere.isError, true);
    assert.equal(text(elsewhere), 'Project not found: 987654321');
    const values = await call('get_values', { item_id: ids.item_id });
    assert.ok(values.conditions.length >= 1 && values.results.length >= 1);
    assert.ok((await call('query_values', { project_id: ids.project_id, limit: 5 })).values.length >= 1);
    assert.ok(Array.isArray((await call('list_value_types', {})).value_types));
    assert.ok((await call('correlate_values', { project_id: ids.project_id })).count >= 1);
    if (withFiles) await fileTools(call, ids);
    else console.log('skip - file tools: no sample files given');
    await metadataAndWriteTools(call, ids, client, roots);
    // Every tool had a real call, in the order of the list.
    assert.deepEqual(called, withFiles ? ALL_TOOLS : ALL_TOOLS.filter(n => !FILE_TOOLS.includes(n)));

    const missing = await client.callTool({ name: 'get_item', arguments: { item_id: 987654321 } });
    assert.equal(missing.isError, true);
    assert.equal(text(missing), 'Item not found: 987654321');

    await assert.rejects(client.callTool({ name: 'no_such_tool', arguments: {} }),
                         e => e.code === -32601 && /Tool not found: no_such_tool/.test(e.message));
  } finally {
    await client.close();
    await dav.remove();
  }
  assert.match(diagnostics, new RegExp(`QOR MCP Server: user=${ids.username} role=`));

  // Asked once when the session began and once when the roots changed.
  assert.equal(roots.asked, 2);

  await hostileLines(home);

  // Input already at its end: a clean shutdown, nothing on standard output.
  const idle = await runRaw(serverEnv(home), '');
  assert.equal(idle.code, 0);
  assert.equal(idle.stdout, '');
  assert.match(idle.stderr, /QOR MCP Server: entering main loop\.\nQOR MCP Server: EOF reached, shutting down\.\n/);
  console.log('ok - initialize, tools/list, every reading and writing tool, an error result and an unknown tool');
}

// Lines no client should send: each gets its error and the server reads on.
async function hostileLines(home) {
  const deep = '['.repeat(100000) + ']'.repeat(100000);
  const input = [
    `{"jsonrpc":"2.0","id":${deep},"method":"ping"}`,
    `{"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":"${'x'.repeat(17 * 1024 * 1024)}"}}`,
    '{"jsonrpc":"2.0","id":9223372036854775808,"method":"ping"}',
    '{"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"ping"}',
    '{"jsonrpc":"2.0","id":"last","method":"ping"}',
  ].join('\n') + '\n';
  const r = await runRaw(serverEnv(home), input);
  assert.equal(r.code, 0, r.stderr);
  assert.deepEqual(r.stdout.split('\n'), [
    '{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}}',
    '{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: the request is longer than 16777216 bytes"}}',
    '{"jsonrpc":"2.0","id":9223372036854775808,"result":{}}',
    '{"jsonrpc":"2.0","id":123456789012345678901234567890,"result":{}}',
    '{"jsonrpc":"2.0","id":"last","result":{}}',
    '']);
  console.log('ok - a deeply nested id, a line over the limit and ids beyond 64 bits are answered, and the server reads on');
}

// Every sample file through its viewer: a real parse, never an "error" member.
async function fileTools(call, ids) {
  const listed = (await call('list_files', { item_id: ids.file_item_id })).files;
  assert.deepEqual(listed.map(f => f.id), ids.files.map(f => f.id));
  const types = (await call('list_file_types', {})).file_types.map(t => t.extension);
  for (const f of ids.files) assert.ok(types.includes(f.extension), f.extension);
  const formats = new Set();
  for (const f of ids.files) {
    const data = await call('extract_file_data', { file_id: f.id });
    assert.equal(data.error, undefined, `${f.name}: ${data.error}`);
    assert.deepEqual([data.file_id, data.extension], [f.id, f.extension]);
    assert.equal(typeof data.data, 'object', f.name);
    const kv = await call('extract_file_key_values', { file_id: f.id });
    assert.equal(kv.error, undefined, `${f.name}: ${kv.error}`);
    assert.ok(Array.isArray(kv.key_values), f.name);
    for (const v of kv.key_values) assert.deepEqual(Object.keys(v).filter(k => k !== 'rec_type'),
                                                    ['name', 'value', 'units', 'is_key', 'description']);
    // Viewers with detailed information give content, and those with key values give some.
    if (Object.keys(data.data).length > 0) formats.add(f.extension);
    if (kv.key_values.length > 0) formats.add(f.extension);
  }
  // The formats whose viewers offer detailed information or key values (an
  // input script has neither; picture and columnar viewers offer none).
  for (const ext of ['.mit', '.fibps', '.dm3', '.dump', '.dsc'])
    assert.ok(formats.has(ext), `${ext} gave neither detailed data nor key values`);
  console.log(`ok - file tools on ${ids.files.length} sample files of ${new Set(ids.files.map(f => f.extension)).size} formats`);
}

try {
  await misconfiguredStarts();
  await unreachableDatabase();
  const db = mariaDb();
  if (!db || !notebookMaker || !process.env.QOR_TEST_WEBDAV_URL) {
    if (process.env.CI === 'true') throw new Error('MariaDB or WebDAV test service or notebook maker missing under CI');
    console.log('skip - MariaDB and WebDAV test services not started (tools/services/*-start)');
    process.exit(SKIP);
  }
  await servesANotebook(db);
} catch (e) {
  console.error(e);
  process.exit(1);
}

// tessaly view: the list (its state in the address), keyboard moves, textures and the mesh view.
// Every text of the server's JSON answers is put in place with textContent, never as markup; an
// object's panel comes as the server's own autoescaped markup, as a page load brings it.
"use strict";

(function () {
  function debounce(fn, ms) {
    let timer = null;
    return function () {
      clearTimeout(timer);
      timer = setTimeout(fn, ms);
    };
  }

  // --- the object list: filter, classes, sort, window and selection live in the address ---
  function setUpList(list) {
    const input = document.getElementById("filter");
    const rowsUrl = list.dataset.rows;
    const base = list.dataset.base;
    const body = document.getElementById("rows");
    const detail = document.querySelector("aside.detail");
    if (!input || !body || !detail) return;
    const limit = Number(list.dataset.limit);
    const state = { offset: Number(list.dataset.offset), total: Number(list.dataset.total) };
    let generation = 0;
    let panelGeneration = 0;

    function here() { return new URLSearchParams(window.location.search); }
    function address(params) { const qs = params.toString(); return base + (qs ? "?" + qs : ""); }
    function go(params, push) {
      if (push) history.pushState(null, "", address(params));
      else history.replaceState(null, "", address(params));
      keepLinks();
    }

    // The class and sort links keep what the address holds now: the typed filter and the selection.
    function keepLinks() {
      const now = here();
      for (const a of document.querySelectorAll("a[data-keep]")) {
        const url = new URL(a.href, window.location.href);
        // In the server's order: the filter first, the selection last.
        const kept = new URLSearchParams();
        if (now.get("q")) kept.set("q", now.get("q"));
        for (const [k, v] of url.searchParams) if (k !== "q" && k !== "o") kept.append(k, v);
        if (now.get("o")) kept.set("o", now.get("o"));
        a.href = url.pathname + (kept.toString() ? "?" + kept.toString() : "");
      }
    }

    function rowsOf() { return Array.from(body.rows); }
    function cursorAt() { return rowsOf().findIndex(function (r) { return r.classList.contains("cursor"); }); }
    function setCursor(at) {
      const rows = rowsOf();
      for (const r of rows) r.classList.remove("cursor");
      if (at < 0 || at >= rows.length) return;
      rows[at].classList.add("cursor");
      rows[at].scrollIntoView({ block: "nearest" });
    }
    function markSelected() {
      const o = here().get("o");
      for (const r of rowsOf()) r.classList.toggle("selected", r.dataset.index === o);
    }

    function render(data) {
      const params = here();
      body.replaceChildren();
      for (const row of data.rows) {
        const tr = document.createElement("tr");
        tr.dataset.index = row.index;
        const cls = document.createElement("td");
        cls.className = "mono";
        cls.textContent = row.class_name;
        const name = document.createElement("td");
        name.className = "name";
        const link = document.createElement("a");
        link.className = "mono";
        const p = new URLSearchParams(params);
        p.set("o", row.index);
        link.href = address(p);
        link.textContent = row.name;
        name.appendChild(link);
        if (row.fails) {
          const badge = document.createElement("span");
          badge.className = "badge fails";
          badge.title = row.fails;
          badge.textContent = "fails";
          name.append(" ", badge);
        }
        const id = document.createElement("td");
        id.className = "num";
        id.textContent = row.object_id;
        const size = document.createElement("td");
        size.className = "num";
        size.textContent = row.size;
        tr.append(cls, name, id, size);
        body.appendChild(tr);
      }
      state.offset = data.offset;
      state.total = data.total;
      document.getElementById("total").textContent = data.total;
      const shown = data.total ? (data.offset + 1) + "–" + Math.min(data.offset + data.limit, data.total) : "0–0";
      document.getElementById("window").textContent = shown;
      const prev = document.getElementById("prev");
      const next = document.getElementById("next");
      prev.hidden = data.offset === 0;
      next.hidden = data.offset + data.limit >= data.total;
      const before = new URLSearchParams(params);
      before.delete("o");
      if (data.offset - data.limit > 0) before.set("offset", data.offset - data.limit); else before.delete("offset");
      // (the links, for a new tab, leave the selection out; a click here keeps it)
      prev.href = address(before);
      const after = new URLSearchParams(params);
      after.delete("o");
      after.set("offset", data.offset + data.limit);
      next.href = address(after);
      const listed = new URLSearchParams(params);
      listed.delete("o");
      listed.delete("offset");
      for (const [id, suffix] of [["export-csv", "/export.csv"], ["export-json", "/export.json"]]) {
        const a = document.getElementById(id);
        if (a) a.href = base + suffix + (listed.toString() ? "?" + listed.toString() : "");
      }
      markSelected();
      list.dataset.offset = String(data.offset);
    }

    // The rows of the window the address names (without an offset, the one that holds the
    // selected object, as the server opens a link); `then` runs once they are in place.
    function load(then) {
      const mine = ++generation;
      const asked = here();
      asked.set("limit", limit);
      return fetch(rowsUrl + "?" + asked.toString(), { credentials: "same-origin" })
        .then(function (r) { return r.json(); })
        .then(function (data) {
          if (mine !== generation) return;
          render(data);
          if (then) then();
          else {
            const chosen = body.querySelector("tr.selected");
            if (chosen) chosen.scrollIntoView({ block: "nearest" });
          }
          list.dataset.ready = String(mine);
        });
    }

    function loadPanel(index) {
      const mine = ++panelGeneration;
      if (index === null) {
        const empty = document.createElement("p");
        empty.className = "empty";
        empty.textContent = "Select an object to see it here.";
        detail.replaceChildren(empty);
        return;
      }
      fetch(base + "/o/" + index + "/panel", { credentials: "same-origin" })
        .then(function (r) { return r.text(); })
        .then(function (html) {
          if (mine !== panelGeneration) return;
          // The server's own autoescaped markup, as a page load would bring it.
          const doc = new DOMParser().parseFromString(html, "text/html");
          detail.replaceChildren.apply(detail, Array.from(doc.body.childNodes));
          detail.scrollTop = 0;
          setUpPanel(detail);
          detail.dataset.shown = String(index);
        });
    }

    function select(index) {
      const params = here();
      params.set("o", index);
      if (state.offset) params.set("offset", state.offset); else params.delete("offset");
      go(params, true);
      markSelected();
      const at = rowsOf().findIndex(function (r) { return r.dataset.index === String(index); });
      if (at >= 0) setCursor(at);
      loadPanel(index);
    }

    // A window of the list: `cursor` where the cursor lands in it ("first" or "last").
    function page(offset, cursor, push) {
      const params = here();
      // Without an offset the address opens the window of the selected object, so the first
      // window keeps its 0 while an object is selected.
      if (offset > 0 || params.has("o")) params.set("offset", offset); else params.delete("offset");
      go(params, push);
      load(function () {
        if (cursor) setCursor(cursor === "first" ? 0 : rowsOf().length - 1);
      });
    }

    const refresh = debounce(function () {
      const params = here();
      if (input.value) params.set("q", input.value); else params.delete("q");
      params.delete("offset");
      go(params, false);
      load(null);
    }, 150);
    input.addEventListener("input", refresh);
    input.form.addEventListener("submit", function (e) { e.preventDefault(); refresh(); });

    body.addEventListener("click", function (e) {
      const link = e.target.closest("a");
      if (!link || e.ctrlKey || e.metaKey || e.shiftKey || e.button !== 0) return;
      e.preventDefault();
      select(Number(link.closest("tr").dataset.index));
    });
    for (const [id, step] of [["prev", -1], ["next", 1]]) {
      document.getElementById(id).addEventListener("click", function (e) {
        if (e.ctrlKey || e.metaKey || e.shiftKey) return;
        e.preventDefault();
        page(Math.max(0, state.offset + step * limit), null, true);
      });
    }
    window.addEventListener("popstate", function () {
      const params = here();
      input.value = params.get("q") || "";
      keepLinks();
      load(null);
      loadPanel(params.has("o") ? Number(params.get("o")) : null);
    });

    // The keys walk every row of every window; Enter shows the row's object beside the list.
    list.keys = function (key) {
      const rows = rowsOf();
      const at = cursorAt();
      if (key === "Enter") {
        if (at >= 0) select(Number(rows[at].dataset.index));
        return;
      }
      if (key === "ArrowDown") {
        if (at < rows.length - 1) setCursor(at + 1);
        else if (state.offset + limit < state.total) page(state.offset + limit, "first", false);
      } else if (key === "ArrowUp") {
        if (at > 0) setCursor(at - 1);
        else if (at < 0 && rows.length) setCursor(0);
        else if (state.offset > 0) page(Math.max(0, state.offset - limit), "last", false);
      }
    };

    keepLinks();
    const chosen = body.querySelector("tr.selected");
    if (chosen) chosen.scrollIntoView({ block: "center" });
  }

  function setUpKeys() {
    document.addEventListener("keydown", function (e) {
      const target = e.target;
      const typing = target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
      const filter = document.getElementById("filter");
      if (e.key === "/" && !typing && filter) {
        e.preventDefault();
        filter.focus();
        filter.select();
        return;
      }
      if (e.key === "Backspace" && !typing) {
        e.preventDefault();
        history.back();
        return;
      }
      const list = document.querySelector("section.list");
      if (!list || !list.keys || !(e.key === "ArrowDown" || e.key === "ArrowUp" || e.key === "Enter")) return;
      if (typing && e.key === "Enter") return;
      if (e.altKey || e.ctrlKey || e.metaKey) return;
      e.preventDefault();
      if (typing) target.blur();
      list.keys(e.key);
    });
  }

  // --- a texture: zoom without smoothing, a level chosen from the strip of thumbnails ---
  function setUpTexture(root) {
    const img = root.querySelector("img.texture");
    if (!img) return;
    let zoom = 1;
    function size() {
      img.style.width = Number(img.dataset.width) * zoom + "px";
      img.style.height = Number(img.dataset.height) * zoom + "px";
    }
    for (const button of root.querySelectorAll(".zoom-button")) {
      button.addEventListener("click", function () {
        for (const b of root.querySelectorAll(".zoom-button")) b.classList.toggle("active", b === button);
        zoom = Number(button.dataset.zoom);
        size();
      });
    }
    const caption = root.querySelector(".level-caption");
    for (const thumb of root.querySelectorAll("button.thumb")) {
      thumb.addEventListener("click", function () {
        for (const t of root.querySelectorAll("button.thumb")) t.classList.toggle("active", t === thumb);
        img.src = thumb.dataset.src;
        img.alt = "level " + thumb.dataset.level;
        img.dataset.width = thumb.dataset.width;
        img.dataset.height = thumb.dataset.height;
        img.width = Number(thumb.dataset.width);
        img.height = Number(thumb.dataset.height);
        size();
        if (caption) caption.textContent = thumb.title;
      });
    }
  }

  function showFailure(root) {
    const mark = root.querySelector("#failing-byte");
    if (mark) mark.scrollIntoView({ block: "center" });
  }

  // What an object's panel needs once it is in place, on its own screen or beside a list.
  function setUpPanel(root) {
    setUpTexture(root);
    showFailure(root);
    for (const canvas of root.querySelectorAll("canvas.mesh")) setUpMesh(canvas);
  }

  // --- the mesh view: flat shading, edges where they help, orbit and zoom ---
  // The server sends the shape as arrays WebGL takes as they come (three u32 counts, six f32
  // bounds, f32 vertices, u32 triangles); faces are shaded by the normal the fragment shader
  // takes from the slopes of the position, so no vertex is copied per face.
  const EDGE_AREA = 64; // edges are drawn when the triangles average this many pixels of the canvas

  function setUpMesh(canvas) {
    const options = { preserveDrawingBuffer: true, antialias: true };
    let gl = canvas.getContext("webgl2", options);
    let version = 2;
    if (!gl) {
      gl = canvas.getContext("webgl", options);
      version = 1;
      if (!gl || !gl.getExtension("OES_standard_derivatives") || !gl.getExtension("OES_element_index_uint")) return;
    }
    fetch(canvas.dataset.src, { credentials: "same-origin" })
      .then(function (r) { return r.arrayBuffer(); })
      .then(function (data) { drawMesh(canvas, gl, version, shapeOf(data)); });
  }

  function shapeOf(data) {
    const head = new DataView(data, 0, 36);
    const count = head.getUint32(0, true), triangles = head.getUint32(4, true);
    const min = [0, 1, 2].map(function (i) { return head.getFloat32(12 + 4 * i, true); });
    const max = [0, 1, 2].map(function (i) { return head.getFloat32(24 + 4 * i, true); });
    return {
      hull: head.getUint32(8, true) === 1, min: min, max: max,
      vertices: new Float32Array(data, 36, 3 * count),
      triangles: new Uint32Array(data, 36 + 12 * count, 3 * triangles),
    };
  }

  function shaders(version) {
    const v2 = version === 2;
    const head = v2 ? "#version 300 es\n" : "#extension GL_OES_standard_derivatives : enable\n";
    const vertex = head + (v2 ? "in vec3 p; out vec3 world;" : "attribute vec3 p; varying vec3 world;") +
      "uniform mat4 m; uniform float size;" +
      "void main() { gl_Position = m * vec4(p, 1.0); gl_PointSize = size; world = p; }";
    const fragment = head + "precision highp float;" + (v2 ? "in vec3 world; out vec4 colour;" : "varying vec3 world;") +
      "uniform vec4 color; uniform float shade; uniform vec3 light;" +
      "void main() { vec3 n = normalize(cross(dFdx(world), dFdy(world)));" +
      " float lit = 0.3 + 0.7 * abs(dot(n, light));" +
      (v2 ? " colour" : " gl_FragColor") + " = vec4(color.rgb * mix(1.0, lit, shade), color.a); }";
    return [vertex, fragment];
  }

  function compile(gl, texts) {
    const program = gl.createProgram();
    for (const [kind, text] of [[gl.VERTEX_SHADER, texts[0]], [gl.FRAGMENT_SHADER, texts[1]]]) {
      const s = gl.createShader(kind);
      gl.shaderSource(s, text);
      gl.compileShader(s);
      gl.attachShader(program, s);
    }
    gl.linkProgram(program);
    return program;
  }

  // Each edge once, from the triangles.
  function edgesOf(triangles) {
    const seen = new Set();
    const out = [];
    for (let t = 0; t < triangles.length; t += 3) {
      for (let k = 0; k < 3; k++) {
        const a = triangles[t + k], b = triangles[t + (k + 1) % 3];
        const key = a < b ? a * 4294967296 + b : b * 4294967296 + a;
        if (!seen.has(key)) { seen.add(key); out.push(a, b); }
      }
    }
    return new Uint32Array(out);
  }

  function drawMesh(canvas, gl, version, shape) {
    const center = [0, 1, 2].map(function (i) { return (shape.min[i] + shape.max[i]) / 2; });
    let radius = 0;
    for (let i = 0; i < 3; i++) radius = Math.max(radius, (shape.max[i] - shape.min[i]) / 2);
    radius = radius > 0 && isFinite(radius) ? radius : 1;
    const faces = shape.triangles.length / 3;
    let edges = faces > 0 && faces * EDGE_AREA <= canvas.width * canvas.height;
    let edgeIndexes = null;

    const program = compile(gl, shaders(version));
    const loc = {
      p: gl.getAttribLocation(program, "p"), m: gl.getUniformLocation(program, "m"),
      color: gl.getUniformLocation(program, "color"), shade: gl.getUniformLocation(program, "shade"),
      size: gl.getUniformLocation(program, "size"), light: gl.getUniformLocation(program, "light"),
    };
    const positions = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, positions);
    gl.bufferData(gl.ARRAY_BUFFER, shape.vertices, gl.STATIC_DRAW);
    function elements(data) {
      const b = gl.createBuffer();
      gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, b);
      gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, data, gl.STATIC_DRAW);
      return b;
    }
    const triangleBuffer = elements(shape.triangles);
    let edgeBuffer = null;
    function edgeElements() {
      if (!edgeBuffer) { edgeIndexes = edgesOf(shape.triangles); edgeBuffer = elements(edgeIndexes); }
      return edgeBuffer;
    }

    const view = { yaw: 0.6, pitch: 0.5, distance: 3 };
    let turn = null;
    function rotation() {
      const cy = Math.cos(view.yaw), sy = Math.sin(view.yaw), cp = Math.cos(view.pitch), sp = Math.sin(view.pitch);
      // Turn about z (the shapes' up axis), then tilt: across, into the screen, up.
      return [[cy, -sy, 0], [sy * cp, cy * cp, -sp], [sy * sp, cy * sp, cp]];
    }
    function matrix(u) {
      const s = 1 / radius;
      const r = u.map(function (row) { return row.map(function (x) { return x * s; }); });
      const t = [0, 1, 2].map(function (i) { return -(r[i][0] * center[0] + r[i][1] * center[1] + r[i][2] * center[2]); });
      const aspect = canvas.width / canvas.height, f = 1.8, near = 0.05, far = 100;
      const d = view.distance;
      // Column-major: x' = f/aspect*x, y' = f*z_tilted (up), depth from the tilted y.
      const rows = [
        [f / aspect * r[0][0], f / aspect * r[0][1], f / aspect * r[0][2], f / aspect * t[0]],
        [f * r[2][0], f * r[2][1], f * r[2][2], f * t[2]],
        [0, 0, 0, 0],
        [r[1][0], r[1][1], r[1][2], t[1] + d],
      ];
      const a = (far + near) / (far - near), b = -2 * far * near / (far - near);
      rows[2] = rows[3].map(function (x, i) { return a * x + (i === 3 ? b : 0); });
      const out = new Float32Array(16);
      for (let c = 0; c < 4; c++) for (let row = 0; row < 4; row++) out[c * 4 + row] = rows[row][c];
      return out;
    }

    function draw() {
      turn = null;
      const u = rotation();
      // The light comes from over the viewer's shoulder, whichever way the shape is turned.
      const l = [0, 1, 2].map(function (i) { return 0.4 * u[0][i] - 0.8 * u[1][i] + 0.45 * u[2][i]; });
      const n = Math.hypot(l[0], l[1], l[2]);
      gl.viewport(0, 0, canvas.width, canvas.height);
      gl.clearColor(0.063, 0.071, 0.086, 1);
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      gl.enable(gl.DEPTH_TEST);
      gl.useProgram(program);
      gl.uniformMatrix4fv(loc.m, false, matrix(u));
      gl.uniform3f(loc.light, l[0] / n, l[1] / n, l[2] / n);
      gl.uniform1f(loc.size, 4);
      gl.bindBuffer(gl.ARRAY_BUFFER, positions);
      gl.enableVertexAttribArray(loc.p);
      gl.vertexAttribPointer(loc.p, 3, gl.FLOAT, false, 0, 0);
      if (faces) {
        gl.enable(gl.POLYGON_OFFSET_FILL);
        gl.polygonOffset(1, 1);
        gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, triangleBuffer);
        gl.uniform4f(loc.color, 0.55, 0.7, 0.95, 1);
        gl.uniform1f(loc.shade, 1);
        gl.drawElements(gl.TRIANGLES, shape.triangles.length, gl.UNSIGNED_INT, 0);
        gl.disable(gl.POLYGON_OFFSET_FILL);
        if (edges) {
          gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, edgeElements());
          gl.uniform4f(loc.color, 0.08, 0.12, 0.2, 1);
          gl.uniform1f(loc.shade, 0);
          gl.drawElements(gl.LINES, edgeIndexes.length, gl.UNSIGNED_INT, 0);
        }
      }
      if (shape.hull || !faces) {
        gl.uniform4f(loc.color, 1.0, 0.8, 0.3, 1);
        gl.uniform1f(loc.shade, 0);
        gl.drawArrays(gl.POINTS, 0, shape.vertices.length / 3);
      }
      canvas.dataset.drawn = "1";
      canvas.dataset.edges = edges ? "1" : "0";
    }
    // One drawing per frame, however many moves come in between.
    function redraw() { if (turn === null) turn = requestAnimationFrame(draw); }
    function reset() { view.yaw = 0.6; view.pitch = 0.5; view.distance = 3; redraw(); }

    let drag = null;
    canvas.addEventListener("pointerdown", function (e) { drag = [e.clientX, e.clientY]; canvas.setPointerCapture(e.pointerId); });
    canvas.addEventListener("pointerup", function () { drag = null; });
    canvas.addEventListener("pointermove", function (e) {
      if (!drag) return;
      view.yaw += (e.clientX - drag[0]) * 0.01;
      view.pitch = Math.max(-1.5, Math.min(1.5, view.pitch + (e.clientY - drag[1]) * 0.01));
      drag = [e.clientX, e.clientY];
      redraw();
    });
    canvas.addEventListener("wheel", function (e) {
      e.preventDefault();
      view.distance = Math.max(1.2, Math.min(50, view.distance * Math.exp(e.deltaY * 0.001)));
      redraw();
    }, { passive: false });
    const box = canvas.parentElement;
    const button = box.querySelector(".mesh-reset");
    if (button) button.addEventListener("click", reset);
    const toggle = box.querySelector(".mesh-edges");
    if (toggle) {
      toggle.hidden = !faces;
      toggle.setAttribute("aria-pressed", String(edges));
      toggle.addEventListener("click", function () {
        edges = !edges;
        toggle.setAttribute("aria-pressed", String(edges));
        redraw();
      });
    }
    draw();
  }

  document.addEventListener("DOMContentLoaded", function () {
    setUpPanel(document);
    const list = document.querySelector("section.list");
    if (list) setUpList(list);
    setUpKeys();
  });
})();

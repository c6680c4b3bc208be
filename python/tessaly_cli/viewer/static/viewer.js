// tessaly view: the list filter, keyboard moves, texture zoom and the mesh view.
// Every text from the server is put in place with textContent, never as markup.
"use strict";

(function () {
  function debounce(fn, ms) {
    let timer = null;
    return function () {
      clearTimeout(timer);
      timer = setTimeout(fn, ms);
    };
  }

  // --- the object list: filter as you type, keep the view in the address ---
  function setUpList(list) {
    const input = document.getElementById("filter");
    const rowsUrl = list.dataset.rows;
    const base = list.dataset.base;
    const body = document.getElementById("rows");
    if (!input || !body) return;
    let generation = 0;

    function query(extra) {
      const params = new URLSearchParams(window.location.search);
      params.delete("offset");
      params.delete("o");
      if (input.value) params.set("q", input.value); else params.delete("q");
      for (const [k, v] of Object.entries(extra || {})) params.set(k, v);
      return params;
    }

    function render(data, params) {
      body.replaceChildren();
      for (const row of data.rows) {
        const tr = document.createElement("tr");
        tr.dataset.index = row.index;
        const cls = document.createElement("td");
        cls.className = "mono";
        cls.textContent = row.class_name;
        const name = document.createElement("td");
        const link = document.createElement("a");
        link.className = "mono";
        const p = new URLSearchParams(params);
        p.set("o", row.index);
        link.href = base + "?" + p.toString();
        link.textContent = row.name;
        name.appendChild(link);
        const id = document.createElement("td");
        id.className = "num";
        id.textContent = row.object_id;
        const size = document.createElement("td");
        size.className = "num";
        size.textContent = row.size;
        tr.append(cls, name, id, size);
        body.appendChild(tr);
      }
      document.getElementById("total").textContent = data.total;
      const shown = data.total ? (data.offset + 1) + "–" + Math.min(data.offset + data.limit, data.total) : "0–0";
      document.getElementById("window").textContent = shown;
      const prev = document.getElementById("prev");
      const next = document.getElementById("next");
      prev.hidden = true;
      next.hidden = data.offset + data.limit >= data.total;
      const n = new URLSearchParams(params);
      n.set("offset", data.offset + data.limit);
      next.href = base + "?" + n.toString();
      for (const [id, suffix] of [["export-csv", "/export.csv"], ["export-json", "/export.json"]]) {
        const a = document.getElementById(id);
        if (a) a.href = base + suffix + (params.toString() ? "?" + params.toString() : "");
      }
    }

    const refresh = debounce(function () {
      const params = query();
      const mine = ++generation;
      const asked = new URLSearchParams(params);
      asked.set("limit", list.dataset.limit);
      fetch(rowsUrl + "?" + asked.toString(), { credentials: "same-origin" })
        .then(function (r) { return r.json(); })
        .then(function (data) {
          if (mine !== generation) return;
          render(data, params);
          const qs = params.toString();
          history.replaceState(null, "", base + (qs ? "?" + qs : ""));
          list.dataset.ready = String(mine);
        });
    }, 150);
    input.addEventListener("input", refresh);
    input.form.addEventListener("submit", function (e) { e.preventDefault(); refresh(); });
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
      const body = document.getElementById("rows");
      if (!body || !(e.key === "ArrowDown" || e.key === "ArrowUp" || e.key === "Enter")) return;
      if (typing && e.key === "Enter") return;
      const rows = Array.from(body.rows);
      if (!rows.length) return;
      let at = rows.findIndex(function (r) { return r.classList.contains("cursor"); });
      if (e.key === "Enter") {
        if (at >= 0) {
          const link = rows[at].querySelector("a");
          if (link) window.location.href = link.href;
        }
        return;
      }
      e.preventDefault();
      if (at >= 0) rows[at].classList.remove("cursor", "selected");
      at = e.key === "ArrowDown" ? Math.min(rows.length - 1, at + 1) : Math.max(0, at - 1);
      rows[at].classList.add("cursor", "selected");
      rows[at].scrollIntoView({ block: "nearest" });
      if (typing) target.blur();
    });
  }

  function setUpZoom() {
    for (const button of document.querySelectorAll(".zoom-button")) {
      button.addEventListener("click", function () {
        for (const b of document.querySelectorAll(".zoom-button")) b.classList.toggle("active", b === button);
        const zoom = Number(button.dataset.zoom);
        for (const img of document.querySelectorAll("img.texture")) {
          img.style.width = Number(img.dataset.width) * zoom + "px";
          img.style.height = Number(img.dataset.height) * zoom + "px";
        }
      });
    }
  }

  function showFailure() {
    const mark = document.getElementById("failing-byte");
    if (mark) mark.scrollIntoView({ block: "center" });
  }

  // --- the mesh view: flat shading with a wireframe over it, orbit and zoom ---
  function setUpMesh(canvas) {
    const gl = canvas.getContext("webgl", { preserveDrawingBuffer: true, antialias: true });
    if (!gl) return;
    fetch(canvas.dataset.src, { credentials: "same-origin" })
      .then(function (r) { return r.json(); })
      .then(function (shape) { drawMesh(canvas, gl, shape); });
  }

  function compile(gl, vertexText, fragmentText) {
    const program = gl.createProgram();
    for (const [kind, text] of [[gl.VERTEX_SHADER, vertexText], [gl.FRAGMENT_SHADER, fragmentText]]) {
      const s = gl.createShader(kind);
      gl.shaderSource(s, text);
      gl.compileShader(s);
      gl.attachShader(program, s);
    }
    gl.linkProgram(program);
    return program;
  }

  function drawMesh(canvas, gl, shape) {
    const v = shape.vertices;
    const center = [0, 1, 2].map(function (i) { return (shape.min[i] + shape.max[i]) / 2; });
    let radius = 0;
    for (let i = 0; i < 3; i++) radius = Math.max(radius, (shape.max[i] - shape.min[i]) / 2);
    radius = radius > 0 && isFinite(radius) ? radius : 1;
    // Faces unshared, so that each triangle is shaded by its own normal.
    const faces = [];
    const normals = [];
    const lines = [];
    for (const t of shape.triangles) {
      const a = v[t[0]], b = v[t[1]], c = v[t[2]];
      const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
      const w = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
      let n = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]];
      const len = Math.hypot(n[0], n[1], n[2]) || 1;
      n = [n[0] / len, n[1] / len, n[2] / len];
      for (const p of [a, b, c]) { faces.push(p[0], p[1], p[2]); normals.push(n[0], n[1], n[2]); }
      for (const [p, q] of [[a, b], [b, c], [c, a]]) lines.push(p[0], p[1], p[2], q[0], q[1], q[2]);
    }
    const points = [];
    for (const p of v) points.push(p[0], p[1], p[2]);

    const program = compile(gl,
      "attribute vec3 p; attribute vec3 n; uniform mat4 m; uniform float size; varying float light;" +
      "void main() { gl_Position = m * vec4(p, 1.0); gl_PointSize = size;" +
      " light = 0.35 + 0.65 * abs(dot(normalize(n + vec3(0.0, 0.0, 1e-6)), normalize(vec3(0.4, 0.5, 0.8)))); }",
      "precision mediump float; uniform vec4 color; uniform float shade; varying float light;" +
      "void main() { gl_FragColor = vec4(color.rgb * mix(1.0, light, shade), color.a); }");
    const loc = {
      p: gl.getAttribLocation(program, "p"), n: gl.getAttribLocation(program, "n"),
      m: gl.getUniformLocation(program, "m"), color: gl.getUniformLocation(program, "color"),
      shade: gl.getUniformLocation(program, "shade"), size: gl.getUniformLocation(program, "size"),
    };
    function buffer(data) {
      const b = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, b);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(data), gl.STATIC_DRAW);
      return b;
    }
    const faceBuffer = buffer(faces), normalBuffer = buffer(normals);
    const lineBuffer = buffer(lines), pointBuffer = buffer(points);
    const flatNormals = buffer(new Array(Math.max(lines.length, points.length)).fill(0));

    const view = { yaw: 0.6, pitch: 0.5, distance: 3 };
    function reset() { view.yaw = 0.6; view.pitch = 0.5; view.distance = 3; draw(); }

    function matrix() {
      const cy = Math.cos(view.yaw), sy = Math.sin(view.yaw), cp = Math.cos(view.pitch), sp = Math.sin(view.pitch);
      const s = 1 / radius;
      // Turn about z (the shapes' up axis), then tilt, then move back and project.
      const r = [
        [cy * s, -sy * s, 0],
        [sy * cp * s, cy * cp * s, -sp * s],
        [sy * sp * s, cy * sp * s, cp * s],
      ];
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

    function bind(positions, normalsBuffer) {
      gl.bindBuffer(gl.ARRAY_BUFFER, positions);
      gl.enableVertexAttribArray(loc.p);
      gl.vertexAttribPointer(loc.p, 3, gl.FLOAT, false, 0, 0);
      gl.bindBuffer(gl.ARRAY_BUFFER, normalsBuffer);
      gl.enableVertexAttribArray(loc.n);
      gl.vertexAttribPointer(loc.n, 3, gl.FLOAT, false, 0, 0);
    }

    function draw() {
      gl.viewport(0, 0, canvas.width, canvas.height);
      gl.clearColor(0.063, 0.071, 0.086, 1);
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      gl.enable(gl.DEPTH_TEST);
      gl.useProgram(program);
      gl.uniformMatrix4fv(loc.m, false, matrix());
      gl.uniform1f(loc.size, 4);
      if (faces.length) {
        gl.enable(gl.POLYGON_OFFSET_FILL);
        gl.polygonOffset(1, 1);
        bind(faceBuffer, normalBuffer);
        gl.uniform4f(loc.color, 0.55, 0.7, 0.95, 1);
        gl.uniform1f(loc.shade, 1);
        gl.drawArrays(gl.TRIANGLES, 0, faces.length / 3);
        gl.disable(gl.POLYGON_OFFSET_FILL);
        bind(lineBuffer, flatNormals);
        gl.uniform4f(loc.color, 0.95, 0.95, 0.98, 1);
        gl.uniform1f(loc.shade, 0);
        gl.drawArrays(gl.LINES, 0, lines.length / 3);
      } else {
        bind(pointBuffer, flatNormals);
        gl.uniform4f(loc.color, 1.0, 0.8, 0.3, 1);
        gl.uniform1f(loc.shade, 0);
        gl.drawArrays(gl.POINTS, 0, points.length / 3);
      }
      canvas.dataset.drawn = "1";
    }

    let drag = null;
    canvas.addEventListener("pointerdown", function (e) { drag = [e.clientX, e.clientY]; canvas.setPointerCapture(e.pointerId); });
    canvas.addEventListener("pointerup", function () { drag = null; });
    canvas.addEventListener("pointermove", function (e) {
      if (!drag) return;
      view.yaw += (e.clientX - drag[0]) * 0.01;
      view.pitch = Math.max(-1.5, Math.min(1.5, view.pitch + (e.clientY - drag[1]) * 0.01));
      drag = [e.clientX, e.clientY];
      draw();
    });
    canvas.addEventListener("wheel", function (e) {
      e.preventDefault();
      view.distance = Math.max(1.2, Math.min(50, view.distance * Math.exp(e.deltaY * 0.001)));
      draw();
    }, { passive: false });
    const button = canvas.parentElement.querySelector(".mesh-reset");
    if (button) button.addEventListener("click", reset);
    draw();
  }

  document.addEventListener("DOMContentLoaded", function () {
    const list = document.querySelector("section.list");
    if (list) setUpList(list);
    setUpKeys();
    setUpZoom();
    showFailure();
    for (const canvas of document.querySelectorAll("canvas.mesh")) setUpMesh(canvas);
  });
})();

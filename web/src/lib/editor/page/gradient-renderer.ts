/**
 * Draws the organic gradient with raw WebGL 2: one full-screen triangle and a fragment
 * shader that paints a soft four-colour composition (warped fractal noise, rotated soft
 * ellipses, a tapered diagonal ribbon and film grain). Throws when the context or a
 * shader cannot be made; the caller logs and shows the slot without artwork.
 */
import { colourChannels, drawingBufferSize, gradientParameters, noWebGl2Message, type GradientPalette, type GradientParameters } from './organic-gradient';

const vertexSource = `#version 300 es
void main() {
	vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
	gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}`;

const fragmentSource = `#version 300 es
precision highp float;
uniform vec2 uSize;
uniform float uSeed;
uniform float uGrain;
uniform float uTime;
uniform vec3 uMint;
uniform vec3 uTaupe;
uniform vec3 uPink;
uniform vec3 uGreen;
out vec4 colour;

float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7)) + uSeed * 13.17) * 43758.5453); }
float noise(vec2 p) {
	vec2 i = floor(p); vec2 f = fract(p);
	vec2 u = f * f * (3.0 - 2.0 * f);
	return mix(mix(hash(i), hash(i + vec2(1, 0)), u.x), mix(hash(i + vec2(0, 1)), hash(i + vec2(1, 1)), u.x), u.y);
}
float fbm(vec2 p) {
	float v = 0.0; float a = 0.5;
	for (int i = 0; i < 5; i++) { v += a * noise(p); p = p * 2.03 + 1.7; a *= 0.5; }
	return v;
}
float ellipse(vec2 p, vec2 c, vec2 r, float angle) {
	float s = sin(angle); float k = cos(angle);
	vec2 d = mat2(k, -s, s, k) * (p - c);
	return exp(-dot(d / r, d / r));
}
void main() {
	vec2 uv = gl_FragCoord.xy / uSize;
	vec2 p = uv * vec2(uSize.x / uSize.y, 1.0);
	float t = uTime * 0.05;
	vec2 warp = vec2(fbm(p * 1.2 + t), fbm(p * 1.2 - t + 4.0));
	vec2 q = p + (warp - 0.5) * 0.6;
	vec3 c = mix(uMint, uTaupe, smoothstep(0.2, 0.9, fbm(q * 1.5 + uSeed)));
	c = mix(c, uPink, ellipse(q, vec2(0.35 + 0.1 * sin(uSeed), 0.7), vec2(0.45, 0.28), 0.6 + t) * 0.85);
	c = mix(c, uGreen, ellipse(q, vec2(1.0, 0.25), vec2(0.35, 0.22), -0.4 - t) * 0.8);
	float ribbon = abs(q.y - (1.0 - q.x * 0.8) + 0.15 * sin(q.x * 3.0 + uSeed));
	float taper = smoothstep(0.0, 0.6, q.x) * (1.0 - smoothstep(0.9, 1.5, q.x));
	c = mix(c, mix(uMint, vec3(1.0), 0.35), (1.0 - smoothstep(0.0, 0.07, ribbon)) * taper * 0.7);
	float grain = (hash(gl_FragCoord.xy + fract(uTime)) - 0.5) * uGrain;
	colour = vec4(clamp(c + grain, 0.0, 1.0), 1.0);
}`;

function compile(gl: WebGL2RenderingContext, type: number, source: string): WebGLShader {
	const shader = gl.createShader(type);
	if (!shader) throw new Error('Could not create a shader');
	gl.shaderSource(shader, source);
	gl.compileShader(shader);
	if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader) ?? 'Shader did not compile');
	return shader;
}

export class GradientRenderer {
	#gl: WebGL2RenderingContext;
	#program: WebGLProgram;
	#canvas: HTMLCanvasElement;
	#parameters: GradientParameters;
	#palette: GradientPalette;
	#frame = 0;
	#started = 0;

	constructor(canvas: HTMLCanvasElement, parameters: Partial<GradientParameters>, palette: GradientPalette) {
		const gl = canvas.getContext('webgl2', { alpha: false, antialias: false, depth: false, stencil: false, powerPreference: 'high-performance' });
		if (!gl) throw new Error(noWebGl2Message);
		this.#gl = gl;
		this.#canvas = canvas;
		this.#parameters = gradientParameters(parameters);
		this.#palette = palette;
		const program = gl.createProgram();
		if (!program) throw new Error('Could not create a program');
		gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, vertexSource));
		gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, fragmentSource));
		gl.linkProgram(program);
		if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program) ?? 'Program did not link');
		this.#program = program;
		// Colours are checked before the first frame, so a bad palette fails here.
		for (const colour of Object.values(palette)) colourChannels(colour);
	}

	setSeed(seed: number): void {
		this.#parameters = gradientParameters({ ...this.#parameters, seed });
		this.render();
	}

	randomize(): void {
		this.setSeed(Math.random() * 10000);
	}

	setGrain(grain: number): void {
		this.#parameters = gradientParameters({ ...this.#parameters, grain });
		this.render();
	}

	setMotion(motion: number): void {
		this.#parameters = gradientParameters({ ...this.#parameters, motion });
		this.render();
	}

	setPalette(palette: GradientPalette): void {
		for (const colour of Object.values(palette)) colourChannels(colour);
		this.#palette = palette;
		this.render();
	}

	/** Draws a frame; with motion it keeps drawing every animation frame. */
	render(): void {
		cancelAnimationFrame(this.#frame);
		this.#started ||= performance.now();
		this.#draw((performance.now() - this.#started) / 1000);
		if (this.#parameters.motion > 0) {
			const tick = () => {
				this.#draw(((performance.now() - this.#started) / 1000) * this.#parameters.motion);
				this.#frame = requestAnimationFrame(tick);
			};
			this.#frame = requestAnimationFrame(tick);
		}
	}

	#draw(seconds: number): void {
		const gl = this.#gl;
		const rect = this.#canvas.getBoundingClientRect();
		const size = drawingBufferSize(rect.width, rect.height, window.devicePixelRatio, this.#parameters.maxDevicePixelRatio);
		if (this.#canvas.width !== size.width || this.#canvas.height !== size.height) {
			this.#canvas.width = size.width;
			this.#canvas.height = size.height;
		}
		gl.viewport(0, 0, size.width, size.height);
		gl.useProgram(this.#program);
		const uniform = (name: string) => gl.getUniformLocation(this.#program, name);
		gl.uniform2f(uniform('uSize'), size.width, size.height);
		gl.uniform1f(uniform('uSeed'), this.#parameters.seed);
		gl.uniform1f(uniform('uGrain'), this.#parameters.grain);
		gl.uniform1f(uniform('uTime'), this.#parameters.motion > 0 ? seconds : 0);
		gl.uniform3fv(uniform('uMint'), colourChannels(this.#palette.mint));
		gl.uniform3fv(uniform('uTaupe'), colourChannels(this.#palette.taupe));
		gl.uniform3fv(uniform('uPink'), colourChannels(this.#palette.pink));
		gl.uniform3fv(uniform('uGreen'), colourChannels(this.#palette.green));
		gl.drawArrays(gl.TRIANGLES, 0, 3);
	}

	destroy(): void {
		cancelAnimationFrame(this.#frame);
		this.#gl.deleteProgram(this.#program);
	}
}

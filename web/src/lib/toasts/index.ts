export { default as ToastContainer } from './ToastContainer.svelte';
export {
	defaultToastDelay,
	ToastStore,
	toasts,
	type Toast,
	type ToastAction,
	type ToastInput,
	type ToastType
} from './toasts.svelte';

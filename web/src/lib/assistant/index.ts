export {
	assistantBridgeHandler,
	assistantMessages,
	createAssistantBridge,
	readDesktopContext,
	startAssistantBridgeListener,
	type AssistantDependencies,
	type DesktopContextSnapshot
} from './assistant-bridge';

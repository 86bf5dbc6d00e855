export { messageCatalogue } from './catalogue';
export { hasMessage, setBrandNameSource, translate, type MessageValues } from './translate';
